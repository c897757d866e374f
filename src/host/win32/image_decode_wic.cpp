// Decoding through WIC. The frame's size is read and checked before any pixels are converted;
// the decoder is chosen by format, so nothing but PNG and ICO reaches WIC.
#include <wincodec.h>
#include <windows.h>

#include "host/image_decode.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/win32/hresult.hpp"

namespace quarnel::host::detail {

using win32::ComPtr;

namespace {
// The event loop's thread has its apartment already; other callers (tests) get one for the call.
class CallApartment {
  public:
    CallApartment() : owned_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~CallApartment() {
        if (owned_) CoUninitialize();
    }
    CallApartment(const CallApartment&) = delete;
    CallApartment& operator=(const CallApartment&) = delete;

  private:
    bool owned_;
};

Unexpected<std::string> failed(const char* what, HRESULT hr) {
    return unexpected("image could not be decoded: " + std::string(what) + ": " +
                      win32::hresult_text(hr));
}
}  // namespace

Expected<Image, std::string> decode_image_pixels(std::span<const std::uint8_t> bytes,
                                                 ImageFormat format) {
    if (bytes.size() > MAXDWORD) return unexpected(std::string("image bytes are too many"));
    CallApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return failed("no imaging component", hr);
    ComPtr<IWICStream> stream;
    hr = factory->CreateStream(stream.put());
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()));
    if (FAILED(hr)) return failed("stream", hr);
    ComPtr<IWICBitmapDecoder> decoder;
    const GUID& container =
        format == ImageFormat::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatIco;
    hr = factory->CreateDecoder(container, nullptr, decoder.put());
    if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (FAILED(hr)) return failed("header", hr);
    ComPtr<IWICBitmapFrameDecode> frame;
    hr = decoder->GetFrame(0, frame.put());
    if (FAILED(hr)) return failed("first frame", hr);
    UINT width = 0, height = 0;
    hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return failed("size", hr);
    if (auto refusal = image_size_refusal(width, height)) return unexpected(std::move(*refusal));

    // 32bppRGBA is straight alpha, as Image keeps it (32bppPRGBA would be premultiplied).
    ComPtr<IWICBitmapSource> rgba;
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.get(), rgba.put());
    if (FAILED(hr)) return failed("pixel format", hr);
    Image image{.width = static_cast<int>(width), .height = static_cast<int>(height), .rgba = {}};
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    hr = rgba->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                          image.rgba.data());
    if (FAILED(hr)) return failed("pixels", hr);
    return image;
}

}  // namespace quarnel::host::detail

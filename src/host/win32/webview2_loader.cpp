#include "host/win32/webview2_loader.hpp"

#include <filesystem>

#include "host/win32/hresult.hpp"
#include "host/win32/missing_runtime.hpp"
#include "host/win32/utf16.hpp"
#include "platform/os_error.hpp"

namespace quarnel::host::win32 {

namespace {

std::filesystem::path executable_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);  // truncated: a long path
    }
}

template <typename Fn>
Fn function_of(HMODULE module, const char* name) {
    // Through void(*)() so the compiler accepts the change of function type.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

Expected<WebView2Loader, LoaderError> load_webview2() {
    auto path = executable_folder() / L"WebView2Loader.dll";
    // Only the named file: the loader must never be picked up from the current folder or PATH.
    LibraryPtr library(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library) {
        return unexpected(
            LoaderError{false, "cannot load " + to_utf8(path.wstring()) + ": " +
                                   platform::os_error_text(platform::last_os_error())});
    }
    WebView2Loader loader;
    loader.create_environment = function_of<WebView2Loader::CreateEnvironment>(
        library.get(), "CreateCoreWebView2EnvironmentWithOptions");
    loader.available_version = function_of<WebView2Loader::AvailableVersion>(
        library.get(), "GetAvailableCoreWebView2BrowserVersionString");
    if (!loader.create_environment || !loader.available_version) {
        return unexpected(
            LoaderError{false, to_utf8(path.wstring()) + " lacks the WebView2 loader's functions"});
    }
    loader.library = std::move(library);

    LPWSTR version = nullptr;
    HRESULT hr = loader.available_version(nullptr, &version);
    bool installed = SUCCEEDED(hr) && version && *version;
    CoTaskMemFree(version);
    if (!installed && (SUCCEEDED(hr) || means_runtime_missing(hr)))
        return unexpected(LoaderError{true, std::string(kMissingRuntimeMessage)});
    if (!installed) {
        return unexpected(
            LoaderError{false, "cannot find the WebView2 runtime's version: " + hresult_text(hr)});
    }
    return loader;
}

// The loader finds no runtime (file not found), or one that is being or was uninstalled.
bool means_runtime_missing(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

}  // namespace quarnel::host::win32

// windows.h first: knownfolders.h and shlobj.h rely on its types.
#include <windows.h>
//
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/known_folders.hpp"

namespace quarnel::platform {

namespace {
struct CoTaskMemDeleter {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};
}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    PWSTR raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is the caller's to free even when the call fails.
    std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(raw);
    if (FAILED(hr) || !owned || owned.get()[0] == L'\0') return std::nullopt;
    return std::filesystem::path(owned.get());
}

}  // namespace quarnel::platform

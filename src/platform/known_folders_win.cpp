// windows.h first: knownfolders.h and shlobj.h rely on its types.
#include <windows.h>
//
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/known_folders.hpp"

namespace quarnel::platform {

namespace {
// Lets unique_ptr give the shell's buffer back to the COM task allocator it came from; plain
// delete would use the wrong heap. unique_ptr skips the call for null.
struct CoTaskMemDeleter {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

// Copies the path out before the buffer is freed on return. An empty name counts as no answer, so
// a returned path has text in it.
std::optional<std::filesystem::path> shell_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is the caller's to free even when the call fails.
    std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(raw);
    if (FAILED(hr) || !owned || owned.get()[0] == L'\0') return std::nullopt;
    return std::filesystem::path(owned.get());
}
}  // namespace

// Several kinds share a folder here: config and data are one, and so are local_data, cache and
// state. Files of the same name stored under two such kinds would collide unless callers add
// subfolders of their own.
std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::home:
            return shell_folder(FOLDERID_Profile);
        case KnownFolder::config:
        case KnownFolder::data:
            return shell_folder(FOLDERID_RoamingAppData);
        case KnownFolder::local_data:
        case KnownFolder::cache:
        case KnownFolder::state:
            return shell_folder(FOLDERID_LocalAppData);
        case KnownFolder::documents:
            return shell_folder(FOLDERID_Documents);
        case KnownFolder::downloads:
            return shell_folder(FOLDERID_Downloads);
        case KnownFolder::desktop:
            return shell_folder(FOLDERID_Desktop);
        case KnownFolder::pictures:
            return shell_folder(FOLDERID_Pictures);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
    return known_folder(KnownFolder::config);
}

}  // namespace quarnel::platform

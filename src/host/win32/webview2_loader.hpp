#pragma once
// WebView2Loader.dll, loaded at run time from the executable's folder so that the executable
// imports system libraries only.
#include <windows.h>

#include <memory>
#include <string>

#include "WebView2.h"
#include "platform/expected.hpp"

namespace quarnel::host::win32 {

struct LibraryFree {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree>;

struct WebView2Loader {
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
        PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
    using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

    LibraryPtr library;
    CreateEnvironment create_environment = nullptr;
    AvailableVersion available_version = nullptr;
};

struct LoaderError {
    // The loader is there but no WebView2 runtime is installed: the user has to install it.
    bool runtime_missing = false;
    std::string text;
};

// Loads the loader beside the executable and checks that a runtime is installed. Touches
// nothing on disk.
[[nodiscard]] Expected<WebView2Loader, LoaderError> load_webview2();

// Whether a failed environment creation means that no runtime is installed.
bool means_runtime_missing(HRESULT hr);

}  // namespace quarnel::host::win32

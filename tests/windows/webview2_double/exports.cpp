// The loader's exported functions and the DLL's entry point.
#include <windows.h>

#include <filesystem>
#include <string>

#include "environment.hpp"
#include "runtime.hpp"
#include "text.hpp"

using quarnel::webview2_double::Environment;
using quarnel::webview2_double::make;
using quarnel::webview2_double::Ref;
using quarnel::webview2_double::Runtime;

namespace {

// What the runtime uses without a folder from the host: "<exe name>.WebView2" beside the exe.
std::filesystem::path default_user_data_folder() {
    // A null module means the host's exe, not this DLL. The call returns the length without the
    // terminator, and the resize cuts the buffer to it; `C:\app\host.exe` becomes
    // `C:\app\host.exe.WebView2`.
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    std::filesystem::path exe(buffer);
    return exe.parent_path() / (exe.filename().wstring() + L".WebView2");
}

// Stays loaded until the process ends, as the runtime's own DLLs do: its reader thread and
// windows never outlive their code.
void pin_module() {
    // FROM_ADDRESS finds the module by an address inside it, here this function's own; PIN makes
    // later FreeLibrary calls leave it loaded.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pin_module), &self);
}

// Comes first in the version query and in environment creation, ahead of the argument checks, so
// the channel is open even for a call that ends in E_POINTER.
void start_call() {
    pin_module();
    Runtime::get().open_channel();
}

// What the host asked of the browser process, as far as the first options interface tells.
quarnel::webview2_double::Json options_json(ICoreWebView2EnvironmentOptions* options) {
    using quarnel::webview2_double::Json;
    if (!options) return nullptr;
    // Reads one string property. A getter that fails gives JSON null, which keeps it apart from an
    // empty string; the caller owns the string a getter returns, hence the CoTaskMemFree, which
    // accepts null.
    auto text = [](auto getter) -> Json {
        LPWSTR raw = nullptr;
        HRESULT hr = getter(&raw);
        Json value = SUCCEEDED(hr) ? Json(quarnel::webview2_double::to_utf8(raw)) : Json(nullptr);
        CoTaskMemFree(raw);
        return value;
    };
    BOOL single_sign_on = FALSE;
    // Kept apart from the value, so that a failed getter shows as null and not as false.
    bool has_single_sign_on =
        SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on));
    return {{"additionalBrowserArguments",
             text([&](LPWSTR* out) { return options->get_AdditionalBrowserArguments(out); })},
            {"language", text([&](LPWSTR* out) { return options->get_Language(out); })},
            {"targetCompatibleBrowserVersion",
             text([&](LPWSTR* out) { return options->get_TargetCompatibleBrowserVersion(out); })},
            {"allowSingleSignOnUsingOSPrimaryAccount",
             has_single_sign_on ? Json(single_sign_on != FALSE) : Json(nullptr)}};
}

// Compares part by part as numbers, not as text: for "1.10" and "1.9" the first parts tie, then 10
// against 9 gives 1. A missing part counts as 0, so "1.2" equals "1.2.0". Both strings must hold
// only digits and dots.
int compare_versions(const std::wstring& a, const std::wstring& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long x = 0, y = 0;
        while (i < a.size() && a[i] != L'.') x = x * 10 + static_cast<unsigned long>(a[i++] - L'0');
        while (j < b.size() && b[j] != L'.') y = y * 10 + static_cast<unsigned long>(b[j++] - L'0');
        if (x != y) return x < y ? -1 : 1;
        // Steps over the dot. At the end of the shorter string this goes past its size, which the
        // `<` tests allow for.
        ++i;
        ++j;
    }
    return 0;
}

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder,
                                                                    LPWSTR* version) {
    start_call();
    if (!version) return E_POINTER;
    *version = nullptr;
    auto& runtime = Runtime::get();
    // Reported before the planned failure is looked up, so the harness sees the query even when it
    // is made to fail.
    runtime.report("version-query",
                   {{"browserFolder", quarnel::webview2_double::to_utf8(browser_folder)}});
    if (auto failure = runtime.planned_failure("version")) return *failure;
    return quarnel::webview2_double::co_string(runtime.browser_version(), version);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browser_folder, ICoreWebView2EnvironmentOptions*, LPWSTR* version) {
    return GetAvailableCoreWebView2BrowserVersionString(browser_folder, version);
}

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    start_call();
    auto& runtime = Runtime::get();
    if (!handler) return E_POINTER;
    runtime.bind_ui_thread();
    if (HRESULT hr = runtime.check_thread(); FAILED(hr)) return hr;
    // Null and an empty string both select the default folder.
    std::filesystem::path folder = user_data_folder && *user_data_folder
                                       ? std::filesystem::path(user_data_folder)
                                       : default_user_data_folder();
    std::string folder_text = quarnel::webview2_double::to_utf8(folder.wstring());
    runtime.report("environment",
                   {{"userDataFolder", folder_text},
                    {"userDataFolderGiven", user_data_folder && *user_data_folder},
                    {"browserFolder", quarnel::webview2_double::to_utf8(browser_folder)},
                    {"options", options_json(options)}});
    if (auto failure = runtime.planned_failure("environment")) return *failure;
    auto held = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    // The folder is captured by value and the handler by reference count, since the caller's
    // pointers need not outlive the call.
    runtime.post([held, folder, folder_text] {
        if (auto failure = Runtime::get().planned_failure("environment-completed")) {
            held->Invoke(*failure, nullptr);
            return;
        }
        // The browser process keeps its profile there.
        std::error_code error;
        // A folder that already exists is no error. The error_code overload keeps exceptions out
        // of the task; a refusal such as access denied (5) reaches the handler as 0x80070005.
        std::filesystem::create_directories(folder / L"EBWebView", error);
        if (error) {
            held->Invoke(HRESULT_FROM_WIN32(static_cast<DWORD>(error.value())), nullptr);
            return;
        }
        // The folder text reported above is also what get_UserDataFolder will return.
        auto environment = make<Environment>(folder_text);
        held->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR a, PCWSTR b, int* result) {
    if (!a || !b || !result) return E_POINTER;
    *result = compare_versions(a, b);
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // This DLL has no use for thread attach and detach notices.
        DisableThreadLibraryCalls(module);
        Runtime::get().set_module(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        // After pin_module has run this comes only as the process ends; a host that called none of
        // the pinning exports can still unload the DLL earlier.
        Runtime::get().detach();
    }
    return TRUE;
}

}  // extern "C"

// A minimal WebView2 host for the double's own contract test: it calls what a host may get
// wrong (another thread, calls during a navigation, a handler it keeps, calls after Close) and
// prints what each call returned, one "name value" line each. The harness checks the double's
// reports against them.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "WebView2.h"

namespace {

// A COM handler around a callable; `Invoke`'s signature comes from the interface.
template <typename Interface, typename... Args>
class Handler final : public Interface {
  public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // The runtime never asks a handler for more than it was given as.
        if (riid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

  private:
    std::function<HRESULT(Args...)> fn_;
    ULONG refs_ = 1;
};

struct ReleaseCom {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using Owned = std::unique_ptr<T, ReleaseCom>;

// The caller's reference, given up when it goes: a temporary lasts just past the call that
// hands the handler to the runtime.
template <typename Interface, typename... Args, typename Fn>
Owned<Interface> handler(Fn fn) {
    return Owned<Interface>(
        new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::move(fn))));
}

void print(const char* name, long long value) {
    std::printf("%s %lld\n", name, value);
    std::fflush(stdout);
}

void pump_until(const bool& done) {
    MSG message;
    while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
    auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void (*)()>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return 2;
    HWND parent = CreateWindowExW(0, L"STATIC", L"contract host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);

    bool done = false;
    ICoreWebView2Environment* environment = nullptr;
    HRESULT hr =
        create(nullptr, nullptr, nullptr,
               handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                       ICoreWebView2Environment*>([&](HRESULT, ICoreWebView2Environment* e) {
                   environment = e;
                   if (e) e->AddRef();
                   done = true;
                   return S_OK;
               }).get());
    print("environment-call-completed-inside", done);
    pump_until(done);
    if (FAILED(hr) || !environment) return 3;

    done = false;
    ICoreWebView2Controller* controller = nullptr;
    environment->CreateCoreWebView2Controller(
        parent, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>([&](HRESULT, ICoreWebView2Controller* c) {
                    controller = c;
                    if (c) c->AddRef();
                    done = true;
                    return S_OK;
                }).get());
    pump_until(done);
    if (!controller) return 4;
    ICoreWebView2* view = nullptr;
    controller->get_CoreWebView2(&view);

    HRESULT other_thread = S_OK;
    std::thread([&] { other_thread = view->Navigate(L"https://other.test/"); }).join();
    print("navigate-from-another-thread", other_thread);

    int scripts_left = 2;
    for (const wchar_t* script : {L"first()", L"second()"}) {
        view->AddScriptToExecuteOnDocumentCreated(
            script, handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            HRESULT, LPCWSTR>([&](HRESULT, LPCWSTR) {
                        --scripts_left;
                        return S_OK;
                    }).get());
    }
    print("script-completions-inside", 2 - scripts_left);
    while (scripts_left > 0) {
        MSG message;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        DispatchMessageW(&message);
    }
    print("scripts-added", scripts_left == 0);

    int starting_seen = 0;
    done = false;
    EventRegistrationToken token{};
    view->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                ++starting_seen;
                BOOL by_user = FALSE;
                args->get_IsUserInitiated(&by_user);
                print("navigation-user-initiated", by_user);
                return S_OK;
            })
            .get(),
        &token);
    view->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>(
            [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                done = true;
                return S_OK;
            })
            .get(),
        &token);
    // A handler the host keeps a reference of its own to: still held after Close.
    auto kept = handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                        ICoreWebView2ContentLoadingEventArgs*>(
        [](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) { return S_OK; });
    view->add_ContentLoading(kept.get(), &token);

    view->Navigate(L"https://app.test/");
    // Both go out while the navigation has started and not committed.
    view->ExecuteScript(L"during()", nullptr);
    view->PostWebMessageAsString(L"during");
    print("navigation-starting-inside", starting_seen);
    pump_until(done);
    view->PostWebMessageAsString(L"after");
    done = false;
    view->ExecuteScript(
        L"after()",
        handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>([&](HRESULT,
                                                                                  LPCWSTR) {
            done = true;
            return S_OK;
        }).get());
    pump_until(done);

    controller->Close();
    print("navigate-after-close", view->Navigate(L"https://app.test/again"));
    print("kept-handler-count", kept.release()->Release());  // ours: the double's went at Close
    view->Release();
    controller->Release();
    environment->Release();
    DestroyWindow(parent);
    CoUninitialize();
    return 0;
}

// The bare program the Windows shell is measured against: a top-level window, a WebView2
// environment and controller from the WebView2Loader.dll beside it, a handler that posts every
// string web message straight back, and one Navigate to the address on the command line.
// Nothing else: what the shell costs beyond this is its own.
#include <windows.h>

#include "WebView2.h"
#include "host/win32/com_handler.hpp"

namespace {

using quarnel::host::win32::make_handler;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Null until the controller callback runs, then holds one reference that main releases after the
// message loop. The window procedure must check it, as messages arrive earlier.
ICoreWebView2Controller* controller = nullptr;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_SIZE:
            // The window gets its first sizes before a controller exists. Those are skipped, and
            // the controller callback sets the bounds itself.
            if (controller) {
                RECT bounds;
                GetClientRect(window, &bounds);
                controller->put_Bounds(bounds);
            }
            return 0;
        case WM_CLOSE:
            // The controller is closed while its parent window still exists. The pointer stays
            // valid afterwards because the reference is released only in main.
            if (controller) controller->Close();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // Ends the message loop with exit code 0.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 2) return 2;
    // Points into the argv block, which must stay allocated until the controller callback
    // navigates.
    const wchar_t* address = argv[1];

    // WebView2 needs a single-threaded apartment whose thread pumps messages; its callbacks arrive
    // through the loop below.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
    // The step through a plain function pointer type avoids a compiler warning about casting
    // between unlike function types.
    auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void (*)()>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return 3;

    WNDCLASSW type{};
    type.lpfnWndProc = window_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"EchoHost";
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&type);
    // The window comes first because the controller is created as its child.
    HWND window =
        CreateWindowExW(0, L"EchoHost", L"echo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                        CW_USEDEFAULT, 1024, 768, nullptr, nullptr, type.hInstance, nullptr);

    // Returns before the environment is ready. The callbacks nest: environment, then controller,
    // then page, each started by the one before. The three nulls choose the installed runtime, the
    // default data folder and default options.
    HRESULT hr = create(
        nullptr, nullptr, nullptr,
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [window, address](HRESULT, ICoreWebView2Environment* e) {
                // PostQuitMessage returns nothing, so the comma expression supplies the HRESULT.
                // The loop then ends and the program exits with 4; a missing controller gives 5 in
                // the same way.
                if (!e) return PostQuitMessage(4), S_OK;
                return e->CreateCoreWebView2Controller(
                    window, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                [window, address](HRESULT, ICoreWebView2Controller* c) {
                                    if (!c) return PostQuitMessage(5), S_OK;
                                    // The callback only borrows its argument, so a reference of
                                    // our own keeps the controller alive after it returns.
                                    c->AddRef();
                                    controller = c;
                                    RECT bounds;
                                    GetClientRect(window, &bounds);
                                    c->put_Bounds(bounds);
                                    ICoreWebView2* view = nullptr;
                                    c->get_CoreWebView2(&view);
                                    EventRegistrationToken token{};
                                    // Registered before Navigate, so a message the page sends
                                    // while loading is not missed.
                                    view->add_WebMessageReceived(
                                        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                            IID_ICoreWebView2WebMessageReceivedEventHandler,
                                            [](ICoreWebView2* sender,
                                               ICoreWebView2WebMessageReceivedEventArgs* a) {
                                                LPWSTR text = nullptr;
                                                // Fails for a message that isn't a string, which
                                                // then gets no reply.
                                                if (SUCCEEDED(a->TryGetWebMessageAsString(&text))) {
                                                    sender->PostWebMessageAsString(text);
                                                }
                                                // The caller owns the returned text. Freeing null is
                                                // allowed, so this serves the failed case too.
                                                CoTaskMemFree(text);
                                                return S_OK;
                                            })
                                            .get(),
                                        &token);
                                    view->Navigate(address);
                                    // Gives back the reference from get_CoreWebView2; the
                                    // controller keeps the view alive.
                                    view->Release();
                                    return S_OK;
                                })
                                .get());
            })
            .get());
    // After an immediate failure no callback would come, and the loop would wait on an empty
    // window.
    if (FAILED(hr)) return 6;

    MSG message;
    // GetMessageW gives 0 for the quit message and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The last reference has to go before COM is shut down on this thread.
    if (controller) controller->Release();
    CoUninitialize();
    // The quit message carries the code given to PostQuitMessage: 0, 4 or 5.
    return static_cast<int>(message.wParam);
}

// A stand-in for quarnel.exe in the installer tests: a GUI program with the shell's window
// class and title that, like the shell, writes its window-state file when its window is
// closed and then exits. Its version text (STANDIN_VERSION) lets a test tell builds apart.
#include <shlobj.h>
#include <stdio.h>
#include <windows.h>

#ifndef STANDIN_VERSION
#define STANDIN_VERSION "0.0.0"
#endif
#ifndef STANDIN_WINDOW_CLASS
#define STANDIN_WINDOW_CLASS L"QuarnelWebWindow"
#endif

// Marks the build: the tests compare installed files with the ones they built.
const char standin_version[] = "quarnel stand-in " STANDIN_VERSION;

static void save_window_state(void) {
    wchar_t* roaming = NULL;
    if (FAILED(SHGetKnownFolderPath(&FOLDERID_RoamingAppData, 0, NULL, &roaming))) return;
    wchar_t path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"%ls\\app.quarnel", roaming);
    CreateDirectoryW(path, NULL);
    _snwprintf(path, MAX_PATH, L"%ls\\app.quarnel\\.window-state.json", roaming);
    CoTaskMemFree(roaming);
    FILE* file = _wfopen(path, L"wb");
    if (!file) return;
    fputs("{\n  \"main\": {\n    \"saved_by\": \"" STANDIN_VERSION "\"\n  }\n}", file);
    fclose(file);
}

// Tells a waiting test that the window exists: creates the file that the variable
// QUARNEL_STANDIN_READY names, if it is set.
static void signal_ready(void) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"QUARNEL_STANDIN_READY", path, MAX_PATH)) return;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            save_window_state();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)previous;
    (void)command_line;
    WNDCLASSEXW window_class;
    ZeroMemory(&window_class, sizeof window_class);
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = STANDIN_WINDOW_CLASS;
    if (!RegisterClassExW(&window_class)) return 1;
    HWND window =
        CreateWindowExW(0, STANDIN_WINDOW_CLASS, L"Quarnel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 640, 480, NULL, NULL, instance, NULL);
    if (!window) return 1;
    ShowWindow(window, show);
    signal_ready();
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

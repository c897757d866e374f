/* What a person or another program does to the shell's window from outside, for the Windows
 * end-to-end tests:
 *   wintool close            posts WM_CLOSE, as the setup program and the close button do
 *   wintool endsession       sends WM_QUERYENDSESSION and WM_ENDSESSION, as a logoff does
 *   wintool dialog SECONDS   waits for a message box, prints its text and presses OK
 *   wintool visible          prints 1 when the shell's window is visible, else 0
 *   wintool title            prints the shell's window title
 *   wintool bar [BUTTON]     prints the text of the shell's hang bar when it shows (exit code 3
 *                            when it doesn't), and presses its button BUTTON (1 or 2) if given
 *   wintool tray EVENT X Y   tells the shell's tray icon what the notification area tells it
 *                            when a person selects it (select, keyselect) or asks for its
 *                            menu (context), anchored at X,Y
 *   wintool menu SECONDS     waits for a pop-up menu and prints its left and top
 * Exit code 0 when the window (or box) was found, 2 when not. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>
/* after windows.h, which it needs */
#include <shellapi.h>

static HWND shell_window(void) { return FindWindowW(L"QuarnelWebWindow", NULL); }

static HWND found_box;

static BOOL CALLBACK find_box(HWND hwnd, LPARAM unused) {
    wchar_t name[64];
    (void)unused;
    if (GetClassNameW(hwnd, name, 64) && wcscmp(name, L"#32770") == 0 && IsWindowVisible(hwnd)) {
        found_box = hwnd;
        return FALSE;
    }
    return TRUE;
}

static int print_utf8(const wchar_t* text) {
    char buffer[4096];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    if (length <= 0) return 1;
    fputs(buffer, stdout);
    fputc('\n', stdout);
    return 0;
}

/* What the shell's tray icon asked the notification area to send it (version 4). */
#define TRAY_CALLBACK (WM_APP + 0x71)

static HWND found_menu;

static BOOL CALLBACK find_menu(HWND hwnd, LPARAM unused) {
    wchar_t name[64];
    (void)unused;
    if (GetClassNameW(hwnd, name, 64) && wcscmp(name, L"#32768") == 0 && IsWindowVisible(hwnd)) {
        found_menu = hwnd;
        return FALSE;
    }
    return TRUE;
}

static int tray(int argc, wchar_t** argv) {
    if (argc < 5) return 1;
    HWND icon = FindWindowW(L"QuarnelTrayIcon", NULL);
    if (!icon) return 2;
    UINT event;
    if (wcscmp(argv[2], L"select") == 0) {
        event = NIN_SELECT;
    } else if (wcscmp(argv[2], L"keyselect") == 0) {
        event = NIN_KEYSELECT;
    } else if (wcscmp(argv[2], L"context") == 0) {
        event = WM_CONTEXTMENU;
    } else {
        return 1;
    }
    WPARAM anchor = MAKEWPARAM((WORD)_wtoi(argv[3]), (WORD)_wtoi(argv[4]));
    PostMessageW(icon, TRAY_CALLBACK, anchor, MAKELPARAM(event, 1));
    return 0;
}

static int menu(int argc, wchar_t** argv) {
    int seconds = argc > 2 ? _wtoi(argv[2]) : 10;
    for (int i = 0; i < seconds * 10 && !found_menu; ++i) {
        EnumWindows(find_menu, 0);
        if (!found_menu) Sleep(100);
    }
    if (!found_menu) return 2;
    RECT rect;
    GetWindowRect(found_menu, &rect);
    printf("%ld %ld\n", rect.left, rect.top);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 1;
    if (wcscmp(argv[1], L"tray") == 0) return tray(argc, argv);
    if (wcscmp(argv[1], L"menu") == 0) return menu(argc, argv);
    if (wcscmp(argv[1], L"dialog") == 0) {
        int seconds = argc > 2 ? _wtoi(argv[2]) : 10;
        for (int i = 0; i < seconds * 10 && !found_box; ++i) {
            EnumWindows(find_box, 0);
            if (!found_box) Sleep(100);
        }
        if (!found_box) return 2;
        wchar_t text[2048] = L"";
        /* A message box's text is its static control 0xFFFF. */
        GetDlgItemTextW(found_box, 0xFFFF, text, 2048);
        print_utf8(text);
        PostMessageW(found_box, WM_COMMAND, IDOK, 0);
        return 0;
    }
    HWND window = shell_window();
    if (!window) return 2;
    if (wcscmp(argv[1], L"close") == 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (wcscmp(argv[1], L"endsession") == 0) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000,
                            &answer);
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000,
                            &answer);
    } else if (wcscmp(argv[1], L"bar") == 0) {
        HWND bar = FindWindowExW(window, NULL, L"QuarnelHangBar", NULL);
        if (!bar || !IsWindowVisible(bar)) return 3;
        wchar_t text[512] = L"";
        GetWindowTextW(bar, text, 512);
        print_utf8(text);
        if (argc > 2) {
            HWND button = GetDlgItem(bar, _wtoi(argv[2]));
            if (!button) return 2;
            PostMessageW(button, BM_CLICK, 0, 0);
        }
    } else if (wcscmp(argv[1], L"title") == 0) {
        wchar_t title[512] = L"";
        GetWindowTextW(window, title, 512);
        return print_utf8(title);
    } else if (wcscmp(argv[1], L"visible") == 0) {
        printf("%d\n", IsWindowVisible(window) ? 1 : 0);
    } else {
        return 1;
    }
    return 0;
}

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

/* A visible top-level window of a class: "#32770" a message box, "#32768" a pop-up menu. */
struct search {
    const wchar_t* window_class;
    HWND found;
};

static BOOL CALLBACK find_visible(HWND hwnd, LPARAM data) {
    struct search* search = (struct search*)data;
    wchar_t name[64];
    if (GetClassNameW(hwnd, name, 64) && wcscmp(name, search->window_class) == 0 &&
        IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* Waits up to `seconds` for such a window; NULL when none came. */
static HWND wait_for_visible(const wchar_t* window_class, int seconds) {
    struct search search = {window_class, NULL};
    for (int i = 0; i < seconds * 10 && !search.found; ++i) {
        EnumWindows(find_visible, (LPARAM)&search);
        if (!search.found) Sleep(100);
    }
    return search.found;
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
    HWND found = wait_for_visible(L"#32768", argc > 2 ? _wtoi(argv[2]) : 10);
    if (!found) return 2;
    RECT rect;
    GetWindowRect(found, &rect);
    printf("%ld %ld\n", rect.left, rect.top);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 1;
    if (wcscmp(argv[1], L"tray") == 0) return tray(argc, argv);
    if (wcscmp(argv[1], L"menu") == 0) return menu(argc, argv);
    if (wcscmp(argv[1], L"dialog") == 0) {
        HWND box = wait_for_visible(L"#32770", argc > 2 ? _wtoi(argv[2]) : 10);
        if (!box) return 2;
        wchar_t text[2048] = L"";
        /* A message box's text is its static control 0xFFFF. */
        GetDlgItemTextW(box, 0xFFFF, text, 2048);
        print_utf8(text);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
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

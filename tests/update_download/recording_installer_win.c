/* Stand-in installer for the Windows download tests: writes each argument it was given,
   UTF-8, one per line, to "<own path>.args" (whole, by renaming a finished file). */
#include <windows.h>
/* after windows.h, whose types it uses */
#include <shellapi.h>
#include <wchar.h>

int main(void) {
    static wchar_t path[32768];
    static wchar_t part[32768];
    DWORD length = GetModuleFileNameW(NULL, path, 32000);
    if (length == 0 || length >= 32000) return 1;
    wcscpy(path + length, L".args");
    wcscpy(part, path);
    wcscat(part, L".part");
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    HANDLE file = CreateFileW(part, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (!args || file == INVALID_HANDLE_VALUE) return 1;
    for (int i = 1; i < count; ++i) {
        char text[4096];
        int size = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, text, sizeof(text) - 1, NULL, NULL);
        if (size <= 0) return 1;
        text[size - 1] = '\n';
        DWORD written = 0;
        WriteFile(file, text, (DWORD)size, &written, NULL);
    }
    CloseHandle(file);
    LocalFree(args);
    return MoveFileExW(part, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

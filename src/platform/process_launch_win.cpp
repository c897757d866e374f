#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/process_launch.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

Expected<void, std::string> start_process(const std::filesystem::path& program,
                                          std::string_view argument, ChildReaper&) {
    const std::wstring application = program.wstring();
    // "<program>" <argument>: the program is quoted so a path with spaces stays one word.
    std::wstring command_line = L"\"" + application + L"\" " + to_utf16(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets this modifiable copy.
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &info)) {
        return unexpected(os_error_text(last_os_error()));
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
}

}  // namespace quarnel::platform

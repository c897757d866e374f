/*
 * Builds a shell script that writes its arguments, one per line, to the file an environment
 * variable names.
 */
#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "test_installer.hpp"

namespace quarnel::test {

// A shell script; the padding is a comment.
std::string recording_installer(std::size_t size) {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QUARNEL_TEST_INSTALLER_RECORD\"\n";
    if (size > script.size()) {
        std::string padding = "#";
        // One byte is kept for the newline, so 100 missing bytes become 99 of comment plus the
        // newline.
        padding.resize(size - script.size() - 1, 'x');
        script += padding + "\n";
    }
    return script;
}

void record_installer_arguments_to(const std::filesystem::path& record) {
    ::setenv("QUARNEL_TEST_INSTALLER_RECORD", record.c_str(), 1);
}

std::string not_a_program_text() {
    return std::error_code(ENOEXEC, std::system_category()).message() + " (os error " +
           std::to_string(ENOEXEC) + ")";
}

}  // namespace quarnel::test

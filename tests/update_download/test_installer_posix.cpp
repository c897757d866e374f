#include <cerrno>
#include <system_error>

#include "test_installer.hpp"

namespace quarnel::test {

// A shell script; the padding is a comment.
std::string recording_installer(std::size_t size) {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
    if (size > script.size()) {
        std::string padding = "#";
        padding.resize(size - script.size() - 1, 'x');
        script += padding + "\n";
    }
    return script;
}

std::string not_a_program_text() {
    return std::error_code(ENOEXEC, std::system_category()).message() + " (os error " +
           std::to_string(ENOEXEC) + ")";
}

}  // namespace quarnel::test

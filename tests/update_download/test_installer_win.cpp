#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "scripted_server.hpp"
#include "test_installer.hpp"

namespace quarnel::test {

// recording_installer_win.c, built beside the tests; the loader ignores bytes appended to an
// executable, so the padding goes at the end.
std::string recording_installer(std::size_t size) {
    std::ifstream in(build_path(QUARNEL_RECORDING_INSTALLER), std::ios::binary);
    if (!in) throw std::runtime_error("the recording installer was not built");
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (size > program.size()) program.resize(size, 'x');
    return program;
}

void record_installer_arguments_to(const std::filesystem::path&) {}

std::string not_a_program_text() {
    return std::error_code(ERROR_BAD_EXE_FORMAT, std::system_category()).message() + " (os error " +
           std::to_string(ERROR_BAD_EXE_FORMAT) + ")";
}

}  // namespace quarnel::test

#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "scripted_server.hpp"
#include "test_installer.hpp"
#include "update/download/download_errors.hpp"

namespace quarnel::test {

namespace {

std::string read_installer(const std::string& name) {
    std::ifstream in(build_path(QUARNEL_RECORDING_INSTALLERS) / name, std::ios::binary);
    if (!in) throw std::runtime_error("the stand-in installer " + name + " was not built");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// recording_installer_win.c, built beside the tests, padded and then signed by the test
// publisher (signed_variants.py): padding added afterwards would break the signature.
std::string recording_installer(std::size_t size) {
    for (std::size_t built : {0, 1000, 3000, 5000, 70000, 400000, 1000000}) {
        if (built >= size) return read_installer("signed-" + std::to_string(built) + ".exe");
    }
    throw std::runtime_error("no signed stand-in installer of " + std::to_string(size) + " bytes");
}

std::string recording_installer_variant(const std::string& name) {
    return read_installer(name + ".exe");
}

void record_installer_arguments_to(const std::filesystem::path&) {}

// The signature check comes before the start, and reads the file as a program first.
std::string not_a_program_text() {
    return update::errors::installer_not_checkable("it is no Windows program");
}

}  // namespace quarnel::test

#pragma once
// The stand-in installer the download tests fetch and start: it writes the arguments it was
// given, one per line, to the record file (see below).
#include <cstddef>
#include <filesystem>
#include <string>

namespace quarnel::test {

// The program's bytes, padded to at least `size` bytes so tests can choose the body length.
std::string recording_installer(std::size_t size = 0);

// Windows: the stand-in as signed_variants.py made it under `name` ("unsigned",
// "other-authority", "code-byte", ...).
std::string recording_installer_variant(const std::string& name);

// Where the next started stand-in writes its record: it inherits this through the
// environment on POSIX, where it is started through a descriptor and can't name its own file;
// on Windows it writes "<its own path>.args", which must be this path.
void record_installer_arguments_to(const std::filesystem::path& record);

// What starting a file that is no program for this system fails with.
std::string not_a_program_text();

}  // namespace quarnel::test

#pragma once
// The stand-in installer the download tests fetch and start: it writes the arguments it was
// given, one per line, to "<its own path>.args".
#include <cstddef>
#include <string>

namespace quarnel::test {

// The program's bytes, padded to at least `size` bytes so tests can choose the body length.
std::string recording_installer(std::size_t size = 0);

// What starting a file that is no program for this system fails with.
std::string not_a_program_text();

}  // namespace quarnel::test

#pragma once
// A file opened for writing from the start, closed by its destructor.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

class OutputFile {
  public:
    // Creates the file, or empties an existing one. Failure carries the system's error text.
    static Expected<OutputFile, std::string> create(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes every byte: interrupted writes are retried, a write that takes no bytes fails
    // with "failed to write whole buffer", any other failure with the system's error text.
    Expected<void, std::string> write_all(std::span<const std::byte> bytes);

    // Closes now (the destructor would do it too). Idempotent.
    void close();

  private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quarnel::platform

#pragma once
// The system calls behind OutputFile, one implementation per system.
#include <cstddef>

namespace quarnel::platform::detail {

// One write of up to `size` bytes: the count written, or -1 with errno set.
long write_some(int fd, const std::byte* data, std::size_t size);
void close_fd(int fd);

}  // namespace quarnel::platform::detail

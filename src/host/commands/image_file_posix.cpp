#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <array>
#include <cerrno>
#include <string>

#include "host/commands/image_file.hpp"

namespace quarnel::host::commands {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Kernel and virtual file systems: their files claim sizes they don't have (often 0) and may
// read without end or with side effects.
bool on_virtual_file_system([[maybe_unused]] int fd) {
#ifdef __linux__
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return true;
    constexpr std::array<unsigned long, 12> kVirtual = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x27e0eb,    // cgroup
        0x63677270,  // cgroup2
        0xcafe4a11,  // bpf
        0x62656570,  // configfs
        0x6165676c,  // pstore
        0xde5e81e4,  // efivarfs
        0x1cd1,      // devpts
    };
    for (auto magic : kVirtual)
        if (static_cast<unsigned long>(info.f_type) == magic) return true;
#endif
    return false;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_regular_file(std::string_view path,
                                                           std::uint64_t max_bytes,
                                                           std::stop_token stop) {
    const std::string text(path);
    // No link followed at the end, no controlling terminal taken, and no wait for a FIFO's
    // writer: whatever the path names is opened at once, then looked at through the handle.
    Descriptor file(
        ::open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        on_virtual_file_system(file.get()))
        return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<std::uint8_t, 64 * 1024> chunk{};
    while (!stop.stop_requested()) {
        ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        // The size may have grown since fstat: the limit holds for what is read.
        if (static_cast<std::uint64_t>(got) > max_bytes - bytes.size()) return std::nullopt;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return std::nullopt;
}

}  // namespace quarnel::host::commands

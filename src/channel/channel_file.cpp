#include "channel/channel_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/utf8.hpp"

namespace quarnel::channel {

namespace fs = std::filesystem;

std::optional<Channel> read_channel_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !platform::is_valid_utf8(text)) return std::nullopt;
    // The JSON reader would skip a byte-order mark; the file format doesn't allow one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto member = value.find("channel");
    if (member == value.end() || !member->is_string()) return std::nullopt;
    return normalize_channel(member->get_ref<const std::string&>());
}

namespace {

bool is_read_only(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;  // missing: will be created
    // No write bit at all is the read-only attribute; it holds even for an administrator.
    return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

bool write_channel_file(const fs::path& path, Channel channel) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (is_read_only(path)) return false;

    const std::string text =
        std::string(R"({"channel":")") + std::string(canonical_text(channel)) + "\"}";
    return platform::write_file_atomically(path, text).has_value();
}

}  // namespace quarnel::channel

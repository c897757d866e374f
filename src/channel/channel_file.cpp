/*
 * Loads and stores the user's channel choice as a small JSON object. Reading treats every defect
 * as "no choice" and returns nullopt, so callers need a fallback but no error handling. Both
 * directions share the words of channel.cpp, so a written file reads back as the same channel.
 */
#include "channel/channel_file.hpp"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/read_only.hpp"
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
    // With exceptions turned off, a syntax error comes back as a discarded value instead of being
    // thrown.
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto member = value.find("channel");
    if (member == value.end() || !member->is_string()) return std::nullopt;
    return normalize_channel(member->get_ref<const std::string&>());
}

bool write_channel_file(const fs::path& path, Channel channel) {
    std::error_code ec;
    // The error code is dropped on purpose: if the folder is still missing, the write below fails
    // and reports it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (platform::is_read_only_file(path)) return false;

    // Joining the text by hand needs no escaping, because canonical_text returns one of two plain
    // words.
    const std::string text =
        std::string(R"({"channel":")") + std::string(canonical_text(channel)) + "\"}";
    return platform::write_file_atomically(path, text).has_value();
}

}  // namespace quarnel::channel

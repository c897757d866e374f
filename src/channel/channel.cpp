/*
 * Translates between the words for a release channel, the Channel value and the origin and file
 * path that belong to it. Several words may name one channel on the way in, but canonical_text
 * gives a single word for each on the way out.
 */
#include "channel/channel.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "build_config.hpp"
#include "host/app.hpp"

namespace quarnel::channel {

std::string_view canonical_text(Channel channel) {
    return channel == Channel::Beta ? "beta" : "production";
}

std::optional<Channel> normalize_channel(std::string_view text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    if (lowered == "crm" || lowered == "prod" || lowered == "production")
        return Channel::Production;
    if (lowered == "beta") return Channel::Beta;
    return std::nullopt;
}

std::string origin_for_channel(Channel channel) {
    return channel == Channel::Beta ? build::kBetaOrigin : build::kProductionOrigin;
}

std::optional<std::filesystem::path> channel_file_path(const host::App& app) {
    auto folder = app.path().app_config_dir();
    if (!folder) return std::nullopt;
    return *folder / "channel.json";
}

}  // namespace quarnel::channel

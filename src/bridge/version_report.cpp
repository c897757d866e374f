/*
 * Turns the app's version text into one comparable number and reports both to the page as JSON.
 * version_code cuts the text at its dots and piece_value reads each part, falling back to 0
 * instead of failing, so a report is produced even for odd version texts.
 */
#include "bridge/version_report.hpp"

#include <nlohmann/json.hpp>

#include "host/app.hpp"

namespace quarnel::bridge {

namespace {

std::uint64_t piece_value(std::string_view piece) {
    // One plus sign is dropped: "+5" is 5, while "++5" meets a non-digit and is 0.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since the unsigned product would wrap unnoticed.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::uint64_t version_code(std::string_view version_text) {
    std::uint64_t pieces[3] = {0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = version_text.find('.', start);
        // "1.2.3" gives 100020003. In "1.2.3-beta" the last piece is "3-beta", which counts as 0,
        // so the code is 100020000.
        pieces[i] = piece_value(
            version_text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        // Pieces that are absent keep their 0; text after a third dot is ignored.
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Unsigned arithmetic wraps, as intended.
    return pieces[0] * 100000000u + pieces[1] * 10000u + pieces[2];
}

std::string version_report(std::string_view version_text) {
    return nlohmann::json{{"ok", true},
                          {"platform", "windows"},
                          {"versionCode", version_code(version_text)},
                          {"versionName", std::string(version_text)}}
        .dump();
}

std::string get_version_info(const host::App& app) {
    return version_report(app.package_info().version.text);
}

}  // namespace quarnel::bridge

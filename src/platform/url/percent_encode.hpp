#pragma once
// The URL Standard's percent-encode sets, and percent-decoding.
#include <string>
#include <string_view>

namespace quarnel::url::detail {

// Each set holds the one before it plus a few code points.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };

// Appends one byte of UTF-8, percent-encoded when the set holds it (bytes >= 0x80 always are).
void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set);
void percent_encode(std::string& out, std::string_view utf8, EncodeSet set);

// "%41" becomes "A"; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace quarnel::url::detail

#pragma once
// Making text that a page sent well-formed before anything reads it.
#include <string>
#include <string_view>

namespace quarnel::host {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD: the maximal ill-formed
// subpart of each, except that an encoded surrogate (a lone UTF-16 code unit that slipped
// through a lenient UTF-16 to UTF-8 conversion) gives one U+FFFD for its three bytes.
std::string well_formed_utf8(std::string_view text);

// JSON text with every \uXXXX escape of an unpaired surrogate rewritten as \ufffd; an escaped
// high surrogate directly followed by an escaped low surrogate is a pair and stays.
std::string replace_lone_surrogate_escapes(std::string_view json);

}  // namespace quarnel::host

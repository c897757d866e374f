#pragma once
// The texts a page and the host exchange for one call, the same for every engine.
//
// The page sends one message per call; the host answers it with exactly one reply carrying the
// call's id. The internals script (window.__hostInternals) makes the messages and settles the
// page's promise from the replies; a backend only carries the two texts.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "host/invoke.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

struct PageCallMessage {
    std::int64_t id = 0;
    std::string command;
    std::variant<nlohmann::json, Bytes> payload;
};

// A message that can't be read as a call. `id` is the caller's id whenever it could be read
// (0 otherwise); `text` is the rejection the page gets.
struct MalformedPageCall {
    std::int64_t id = 0;
    std::string text;
};

// What a call message may be at most. Past them it is refused before it is parsed: whatever
// handles the call later (copying, writing it out again) may recurse once per level.
inline constexpr std::size_t kMaxPageCallNesting = 128;  // levels of arrays and objects
// The largest payload a page has reason to send is an image file's bytes (image.from_bytes),
// which travel as a JSON list of up to four characters a byte: 64 MiB carries a 16 MiB file.
// The list is read straight into bytes, so such a call costs its text and at most as much again,
// never a JSON value per byte.
inline constexpr std::size_t kMaxPageCallBytes = std::size_t{64} << 20;
// Arguments are read as a JSON value, 16 to 100 bytes of memory for each value, key, list and
// object in them (a list of small numbers some 20 times its text): past this many values the
// call is refused while it is read, so arguments never take more than some 40 MiB. The longest
// list a command takes is image.from_pixels's, four numbers a pixel: about 500x500 pixels.
inline constexpr std::size_t kMaxPageCallValues = std::size_t{1} << 20;

// Never throws.
Expected<PageCallMessage, MalformedPageCall> read_page_call(std::string_view message);

// The address the access check judges a call by: `href`, the calling document's URL as the engine
// reports it, when `origin`, the origin the engine reports for that document, is that URL's
// origin; empty ("any other page") otherwise. A document served with a sandbox policy has an
// opaque origin ("null") while it keeps its address.
std::string calling_page_url(std::string_view origin, std::string_view href);

// The reply that settles call `id`. Never throws; invalid UTF-8 in `text` is replaced.
std::string page_call_reply(std::int64_t id, bool ok, std::string_view text);

// How the internals script reaches the backend, as two JavaScript expressions evaluated once
// at document start: `post` is a function(text) that sends one message to native code;
// `subscribe` is a function(callback) that registers callback(replyText) for replies.
struct PageTransport {
    std::string post;
    std::string subscribe;
};

// The page-world script that defines window.__hostInternals over a transport.
std::string internals_script(const PageTransport& transport);

}  // namespace quarnel::host

// Any message a page can send: reading it never throws or crashes; a message that starts with
// a readable id is answered under that id, read or refused; what is read is well-formed
// UTF-8 and nests no deeper than the limit; and the reply to it is one JSON object carrying the
// same id.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/page_call.hpp"
#include "platform/utf8.hpp"

namespace {

// Digits, optionally after a minus sign, up to the first space or the end: the same rule as
// the reader's, written out again so that a change to one shows up here.
std::optional<std::int64_t> leading_id(std::string_view text) {
    std::string_view digits = text.substr(0, text.find(' '));
    if (digits.empty()) return std::nullopt;
    std::size_t start = digits[0] == '-' ? 1 : 0;
    if (start == digits.size()) return std::nullopt;
    for (std::size_t i = start; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    }
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Levels of arrays and objects, counted without recursing.
std::size_t nesting(const nlohmann::json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> left{{&value, 0}};
    while (!left.empty()) {
        auto [node, above] = left.back();
        left.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, above + 1);
        for (const auto& child : *node) left.emplace_back(&child, above + 1);
    }
    return deepest;
}

bool well_formed_json(const nlohmann::json& value) {
    try {
        (void)value.dump();  // the strict writer throws on ill-formed UTF-8
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view message(reinterpret_cast<const char*>(data), size);
    std::optional<std::int64_t> expected = leading_id(message);
    std::int64_t id = 0;
    try {
        auto call = quarnel::host::read_page_call(message);
        if (call) {
            id = call->id;
            if (!quarnel::platform::is_valid_utf8(call->command)) fail("name is not UTF-8");
            if (auto* args = std::get_if<nlohmann::json>(&call->payload)) {
                // The envelope is one level of the call.
                if (nesting(*args) + 1 > quarnel::host::kMaxPageCallNesting)
                    fail("the arguments nest deeper than the limit");
                if (!well_formed_json(*args)) fail("arguments are not UTF-8");
            }
        } else {
            id = call.error().id;
            if (!expected && id != 0) fail("an unreadable id was not answered as 0");
        }
        if (expected && id != *expected) fail("the call was not answered under its own id");
        auto reply = nlohmann::json::parse(quarnel::host::page_call_reply(
            id, static_cast<bool>(call), std::string_view(message.data(), size / 2)));
        if (reply.at("id").get<std::int64_t>() != id) fail("the reply lost the id");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        std::abort();
    }
    return 0;
}

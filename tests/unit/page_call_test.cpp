#include "host/page_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "host/page_text.hpp"

using quarnel::host::Bytes;
using quarnel::host::page_call_reply;
using quarnel::host::read_page_call;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Read {
    std::string message;
    std::int64_t id;
    // A readable call: its name and its payload (JSON text, or bytes when `bytes` is set).
    std::string command;
    std::string args;
    std::optional<Bytes> bytes;
    // A refused call: the rejection text.
    std::string rejection;
};

std::string describe(const Read& c) { return "message: " + c.message; }

}  // namespace

TEST(ReadPageCall, ReadsCallsAndMakesTheirTextWellFormed) {
    const std::string pair = "\xF0\x9F\x98\x80";
    const Read cases[] = {
        {R"(1 {"cmd":"get_version_info"})", 1, "get_version_info", "{}", {}, ""},
        {R"(2 {"cmd":"set_channel","args":{"channel":"beta"}})",
         2,
         "set_channel",
         R"({"channel":"beta"})",
         {},
         ""},
        {R"(-3 {"cmd":"x","args":5})", -3, "x", "5", {}, ""},
        {R"(4 {"args":[null,true,"s",1.5],"cmd":"x"})", 4, "x", R"([null,true,"s",1.5])", {}, ""},
        {R"(5 {"cmd":"x","args":null})", 5, "x", "null", {}, ""},
        // Unpaired surrogates become U+FFFD in names, keys and values.
        {R"(10 {"cmd":"\ud800","args":{}})", 10, kFffd, "{}", {}, ""},
        {R"(11 {"cmd":"a\udc00b"})", 11, "a" + kFffd + "b", "{}", {}, ""},
        {R"(12 {"cmd":"x","args":{"\udbffkey":"value\udfff"}})",
         12,
         "x",
         "{\"" + kFffd + "key\":\"value" + kFffd + "\"}",
         {},
         ""},
        {R"(13 {"cmd":"\uD800\uD800"})", 13, kFffd + kFffd, "{}", {}, ""},
        {R"(14 {"cmd":"\udc00\ud800"})", 14, kFffd + kFffd, "{}", {}, ""},
        {R"(15 {"cmd":"\ud800\u0041"})", 15, kFffd + "A", "{}", {}, ""},
        {R"(16 {"cmd":"x","args":["\ud800"]})", 16, "x", "[\"" + kFffd + "\"]", {}, ""},
        // A pair stays the character it encodes; an escaped backslash starts no escape.
        {R"(17 {"cmd":"\ud83d\ude00"})", 17, pair, "{}", {}, ""},
        {R"(18 {"cmd":"\\ud800"})", 18, "\\ud800", "{}", {}, ""},
        {R"(19 {"cmd":"\\\ud800"})", 19, "\\" + kFffd, "{}", {}, ""},
        // Raw bytes that are not UTF-8, and a surrogate encoded as if it were a character.
        {"20 {\"cmd\":\"a\xFF\"}", 20, "a" + kFffd, "{}", {}, ""},
        {"21 {\"cmd\":\"\xED\xA0\x80\"}", 21, kFffd, "{}", {}, ""},
        // Byte bodies.
        {R"(30 {"cmd":"set_channel","bytes":[98,101,0,255]})", 30, "set_channel", "",
         Bytes{98, 101, 0, 255}, ""},
        {R"(31 {"cmd":"x","bytes":[]})", 31, "x", "", Bytes{}, ""},
        {R"(32 {"bytes":[1],"cmd":"x","bytes":[2,3]})", 32, "x", "", Bytes{2, 3}, ""},
        {R"(33 {"cmd":"x","args":{"a":1},"bytes":[4]})", 33, "x", "", Bytes{4}, ""},
        // Members of no meaning are dropped as they are read.
        {R"(34 {"cmd":"x","pad":[[1,{"a":2}],"s"],"args":[1]})", 34, "x", "[1]", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        auto call = read_page_call(c.message);
        ASSERT_TRUE(call) << call.error().text;
        EXPECT_EQ(call->id, c.id);
        EXPECT_EQ(call->command, c.command);
        if (c.bytes) {
            ASSERT_TRUE(std::holds_alternative<Bytes>(call->payload));
            EXPECT_EQ(std::get<Bytes>(call->payload), *c.bytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<nlohmann::json>(call->payload));
            EXPECT_EQ(std::get<nlohmann::json>(call->payload), nlohmann::json::parse(c.args));
        }
    }
}

TEST(ReadPageCall, RefusesMalformedCallsUnderTheCallersIdWhenItCanBeRead) {
    const std::string no_id = "malformed page call: the call has no id";
    const std::string not_json = "malformed page call: the call is not JSON";
    const std::string not_object = "malformed page call: the call is not a JSON object";
    const std::string no_name = "malformed page call: the command name is missing or not a string";
    const std::string bad_bytes =
        "malformed page call: the byte body is not a list of integers from 0 to 255";
    const Read cases[] = {
        {R"(7 {"cmd":"get_ver)", 7, "", "", {}, not_json},
        {R"(7 {"cmd":"x",})", 7, "", "", {}, not_json},
        {"7", 7, "", "", {}, not_json},
        {"7 ", 7, "", "", {}, not_json},
        {R"(7 {"cmd":"x"} {})", 7, "", "", {}, not_json},
        {R"(7 [1,2])", 7, "", "", {}, not_object},
        {R"(7 "get_version_info")", 7, "", "", {}, not_object},
        {R"(7 {})", 7, "", "", {}, no_name},
        {R"(7 {"args":{}})", 7, "", "", {}, no_name},
        {R"(7 {"cmd":5})", 7, "", "", {}, no_name},
        {R"(7 {"cmd":null})", 7, "", "", {}, no_name},
        {R"(7 {"cmd":["x"]})", 7, "", "", {}, no_name},
        {R"(8 {"cmd":"x","bytes":[256]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[-1]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[1.5]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[1e3]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":["1"]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[null]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":"ab"})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":{"0":1}})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[1,[2]]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[1,{"a":2}]})", 8, "", "", {}, bad_bytes},
        {R"(8 {"cmd":"x","bytes":[1,2,3,-4,5]})", 8, "", "", {}, bad_bytes},
        // Ids that can't be read: other JSON types, fractions, overflow, nothing at all.
        {R"({"id":9,"cmd":"x"})", 0, "", "", {}, no_id},
        {R"("9" {"cmd":"x"})", 0, "", "", {}, no_id},
        {R"(true {"cmd":"x"})", 0, "", "", {}, no_id},
        {R"(null {"cmd":"x"})", 0, "", "", {}, no_id},
        {R"(9.5 {"cmd":"x"})", 0, "", "", {}, no_id},
        {R"(+9 {"cmd":"x"})", 0, "", "", {}, no_id},
        {R"(99999999999999999999 {"cmd":"x"})", 0, "", "", {}, no_id},
        {R"( {"cmd":"x"})", 0, "", "", {}, no_id},
        {"", 0, "", "", {}, no_id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        auto call = read_page_call(c.message);
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error().id, c.id);
        EXPECT_EQ(call.error().text, c.rejection);
    }
}

// Whatever handles a call later may recurse once per level of it (writing an event's payload out
// again, for one): nesting past the limit, huge bodies and numbers beyond double's range are
// refused under the caller's id before anything reads them; arguments of more values than the
// host keeps a JSON value for are refused while they are read.
TEST(ReadPageCall, RefusesDeepNestingHugeBodiesAndHugeNumbersUnderTheCallersId) {
    using quarnel::host::kMaxPageCallBytes;
    using quarnel::host::kMaxPageCallNesting;
    using quarnel::host::kMaxPageCallValues;
    auto numbers = [](const char* member, std::size_t count) {
        std::string text = R"({"cmd":"x",")" + std::string(member) + R"(":[)";
        for (std::size_t i = 0; i < count; ++i) text += i ? ",7" : "7";
        return text + "]}";
    };
    const std::string too_deep = "malformed page call: the call nests deeper than 128 levels";
    // The envelope is one level: the arguments may nest one level less.
    auto nested = [](std::size_t levels, char open, char close) {
        return R"({"cmd":"x","args":)" + std::string(levels, open) + std::string(levels, close) +
               "}";
    };
    const std::string objects = [] {
        std::string text;
        for (std::size_t i = 0; i < kMaxPageCallNesting; ++i) text += R"({"a":)";
        return text + "1" + std::string(kMaxPageCallNesting, '}');
    }();
    struct Case {
        std::string body;
        std::string rejection;  // none: read
    };
    const Case cases[] = {
        {nested(kMaxPageCallNesting - 1, '[', ']'), ""},
        {nested(kMaxPageCallNesting, '[', ']'), too_deep},
        {nested(100000, '[', ']'), too_deep},
        {R"({"cmd":"x","args":)" + objects + "}", too_deep},
        {R"({"cmd":"x","args":")" + std::string(100000, '[') + R"("})", ""},  // text, not nesting
        {R"({"cmd":"x","args":"\\"})" + std::string(200, '['), too_deep},  // an escaped backslash
        {R"({"cmd":"x","args":{"n":1e400}})", "malformed page call: the call is not JSON"},
        {R"({"cmd":"x","args":")" + std::string(kMaxPageCallBytes, 'x') + R"("})",
         "malformed page call: the call is larger than 64 MiB"},
        {numbers("args", kMaxPageCallValues - 1), ""},
        {numbers("args", kMaxPageCallValues),
         "malformed page call: the call's arguments hold more than 1048576 values"},
        // Bytes and members of no meaning are no JSON values: any number of them, within the size.
        {numbers("bytes", kMaxPageCallValues * 4), ""},
        {numbers("pad", kMaxPageCallValues * 4), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        auto call = read_page_call("42 " + c.body);
        if (c.rejection.empty()) {
            EXPECT_TRUE(call) << call.error().text;
            continue;
        }
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error().id, 42);
        EXPECT_EQ(call.error().text, c.rejection);
    }
}

// The engine's origin for the calling document must be its address's origin: a sandboxed
// document keeps a production address under an opaque origin.
TEST(CallingPageUrl, IsTheAddressOnlyWhenTheEnginesOriginIsItsOrigin) {
    struct Case {
        std::string origin, href, judged;
    };
    const Case cases[] = {
        {"https://app.example", "https://app.example/deals?id=4#notes",
         "https://app.example/deals?id=4#notes"},
        {"https://app.example", "https://app.example:443/", "https://app.example:443/"},
        {"https://app.example:8443", "https://app.example:8443/x", "https://app.example:8443/x"},
        {"http://localhost:3000", "http://localhost:3000/", "http://localhost:3000/"},
        {"null", "https://app.example/uploads/report.html", ""},
        {"https://other.example", "https://app.example/", ""},
        {"https://app.example:8443", "https://app.example/", ""},
        {"https://app.example", "about:blank", ""},
        {"null", "about:blank", ""},
        {"null", "data:text/html,<p>x", ""},
        {"", "https://app.example/", ""},
        {"https://app.example", "", ""},
        {"https://app.example", "not a url", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quarnel::host::calling_page_url(c.origin, c.href), c.judged)
            << c.origin << " " << c.href;
}

TEST(PageCallReply, IsOneJsonObjectWhateverTheText) {
    struct Case {
        std::int64_t id;
        bool ok;
        std::string text;
        std::string reply;
    };
    const Case cases[] = {
        {1, true, R"({"ok":true})", R"({"id":1,"ok":true,"text":"{\"ok\":true}"})"},
        {2, false, "Command x not found", R"({"id":2,"ok":false,"text":"Command x not found"})"},
        {0, false, "", R"({"id":0,"ok":false,"text":""})"},
        {-5, true, "a\nb\x01", R"({"id":-5,"ok":true,"text":"a\nb\u0001"})"},
        {9007199254740993, true, "", R"({"id":9007199254740993,"ok":true,"text":""})"},
        {3, false,
         "a\xFF"
         "b",
         "{\"id\":3,\"ok\":false,\"text\":\"a" + kFffd + "b\"}"},
        {4, false, "\xED\xA0\x80", "{\"id\":4,\"ok\":false,\"text\":\"" + kFffd + "\"}"},
        {5, true, "\xF0\x9F\x98\x80", "{\"id\":5,\"ok\":true,\"text\":\"\xF0\x9F\x98\x80\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(page_call_reply(c.id, c.ok, c.text), c.reply);
    }
}

TEST(WellFormedUtf8, ReplacesEachIllFormedSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},  // U+D7FF, just below the surrogates
        {"\xFF", kFffd},
        {"\x80x", kFffd + "x"},
        {"\xC0\x80", kFffd + kFffd},                          // overlong NUL
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},              // overlong
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\xE2\x82", kFffd},                                  // truncated at the end
        {"\xE2\x82x", kFffd + "x"},                           // truncated in the middle
        {"\xF0\x9F\x98", kFffd},
        {"\xED\xA0\x80", kFffd},  // an encoded lone high surrogate
        {"\xED\xBF\xBF"
         "a",
         kFffd + "a"},                                // an encoded lone low surrogate
        {"\xED\xA0\x80\xED\xB0\x80", kFffd + kFffd},  // an encoded pair is two units
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(quarnel::host::well_formed_utf8(c.in), c.out);
    }
}

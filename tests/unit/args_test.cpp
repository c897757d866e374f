// The one reader every host command family reads its arguments with: a table per reader of
// what it takes and the one text it refuses each wrong value with.
#include "host/commands/args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/image_resource.hpp"
#include "host/native_menu.hpp"
#include "test_app.hpp"

namespace {

using namespace quarnel::host::commands;
using Json = nlohmann::json;

// What a reader made of {"k": value}: the value it read as JSON, or its refusal.
template <class T>
std::string outcome(const Arg<T>& read, std::function<Json(const T&)> shown) {
    // Folds success and refusal into one text, so a table row needs a single expected string: 3
    // read as an integer gives "ok 3", a refusal its message alone. T can't be deduced from a
    // lambda passed as std::function, so the tests name it explicitly.
    return read ? "ok " + shown(*read).dump() : read.error();
}

// The arguments handed to a reader and the text that outcome must make of them.
struct Case {
    Json args;
    std::string outcome;
};

// Runs one reader over its table. A wrong row does not stop the others, and the reader's name
// serves only to label the failure.
template <class Read>
void check(const char* reader, const std::vector<Case>& cases, Read read) {
    for (const auto& c : cases)
        EXPECT_EQ(read(c.args), c.outcome) << reader << " " << c.args.dump();
}

// The explicit length keeps the NUL and the b; without it the string would end after the a and the
// NUL refusals would go untested.
const std::string kNul("a\0b", 3);

// A missing key, a null value and arguments that are not an object count as the same thing, "k is
// required". The optional reader turns the first two into an empty value, but still refuses a
// wrong type.
TEST(ArgReaders, Texts) {
    auto text = [](const Json& a) {
        return outcome<std::string>(text_arg(a, "k"), [](auto& v) { return Json(v); });
    };
    // The byte limit is inclusive: a text of exactly kMaxTextBytes is read, and one byte more is
    // refused.
    check("text_arg",
          {{{{"k", "x"}}, R"(ok "x")"},
           {Json::object(), "k is required"},
           {{{"k", nullptr}}, "k is required"},
           {Json::array(), "k is required"},
           {{{"k", 5}}, "k must be a string"},
           {{{"k", kNul}}, "k contains a NUL character"},
           {{{"k", std::string(kMaxTextBytes, 'x')}},
            "ok \"" + std::string(kMaxTextBytes, 'x') + "\""},
           {{{"k", std::string(kMaxTextBytes + 1, 'x')}}, "k is longer than 65536 bytes"}},
          text);
    // An empty optional is shown as JSON null, so "ok null" means read and absent, in contrast to
    // a refusal.
    auto optional = [](const Json& a) {
        return outcome<std::optional<std::string>>(optional_text_arg(a, "k"),
                                                   [](auto& v) { return v ? Json(*v) : Json(); });
    };
    check("optional_text_arg",
          {{Json::object(), "ok null"},
           {{{"k", nullptr}}, "ok null"},
           {{{"k", "x"}}, R"(ok "x")"},
           {{{"k", true}}, "k must be a string"}},
          optional);
    auto list = [](const Json& a) {
        return outcome<std::vector<std::string>>(text_list_arg(a, "k"),
                                                 [](auto& v) { return Json(v); });
    };
    // The list itself, its length and its entries each have their own refusal, and an entry is
    // held to the same NUL rule as a single text. An empty list is valid.
    check("text_list_arg",
          {{{{"k", {"a", "b"}}}, R"(ok ["a","b"])"},
           {{{"k", Json::array()}}, "ok []"},
           {{{"k", "a"}}, "k must be a list"},
           {{{"k", {"a", 1}}}, "k must be a list of strings"},
           {{{"k", {kNul}}}, "k contains a NUL character"},
           {{{"k", std::vector<std::string>(kMaxListEntries + 1, "a")}},
            "k holds more than 4096 entries"}},
          list);
}

TEST(ArgReaders, NumbersAndTruth) {
    auto truth = [](const Json& a) {
        return outcome<bool>(bool_arg(a, "k"), [](auto& v) { return Json(v); });
    };
    // No conversion takes place: neither 1 nor the text "true" passes for true.
    check("bool_arg",
          {{{{"k", true}}, "ok true"},
           {{{"k", 1}}, "k must be true or false"},
           {{{"k", "true"}}, "k must be true or false"},
           {Json::object(), "k is required"}},
          truth);
    // Both bounds belong to the range, as the rows for -2 and 3 show.
    auto whole = [](const Json& a) {
        return outcome<std::int64_t>(integer_arg(a, "k", -2, 3), [](auto& v) { return Json(v); });
    };
    const std::string range = "k must be a whole number from -2 to 3";
    // The type counts as well as the value, so 2.0 is refused although it is whole.
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 if forced into a signed 64-bit
    // number and then slip into the range from -2 to 3.
    check("integer_arg",
          {{{{"k", 3}}, "ok 3"},
           {{{"k", -2}}, "ok -2"},
           {{{"k", 4}}, range},
           {{{"k", -3}}, range},
           {{{"k", 1.5}}, range},
           {{{"k", 2.0}}, range},
           {{{"k", 18446744073709551615u}}, range},
           {{{"k", "1"}}, range},
           {{{"k", nullptr}}, "k is required"}},
          whole);
    // Unlike the integer reader, this one takes both kinds of JSON number; a whole 2 comes back as
    // a double and is therefore shown as 2.0.
    auto number = [](const Json& a) {
        return outcome<double>(number_arg(a, "k", -1.5, 2), [](auto& v) { return Json(v); });
    };
    const std::string span = "k must be a number from -1.5 to 2";
    check("number_arg",
          {{{{"k", 2}}, "ok 2.0"},
           {{{"k", -1.5}}, "ok -1.5"},
           {{{"k", 2.5}}, span},
           {{{"k", 1e300}}, span},
           {{{"k", "1"}}, span},
           {{{"k", false}}, span}},
          number);
    // The limit of 100 holds in both directions for each coordinate.
    auto point = [](const Json& a) {
        return outcome<quarnel::host::Position>(point_arg(a, "k", 100), [](auto& v) {
            return Json{v.x, v.y};
        });
    };
    // Fractions are cut off, 1.9 becoming 1. A fault inside the point is reported under x or y,
    // one in the value as a whole under k.
    check("point_arg",
          {{{{"k", {{"x", 1.9}, {"y", -100}}}}, "ok [1,-100]"},
           {{{"k", {{"x", 1}}}}, "y is required"},
           {{{"k", {{"x", 101}, {"y", 0}}}}, "x must be a number from -100 to 100"},
           {{{"k", {1, 2}}}, "k must be an object"},
           {Json::object(), "k is required"}},
          point);
    auto id = [](const Json& a) {
        return outcome<quarnel::host::ResourceId>(id_arg<quarnel::host::ResourceId>(a, "k"),
                                                  [](auto& v) { return Json(v); });
    };
    // Ids fill 32 bits without zero. 4294967296 is 2^32 and would wrap to 0 if it were narrowed
    // before the range check.
    check("id_arg",
          {{{{"k", 1}}, "ok 1"},
           {{{"k", 4294967295u}}, "ok 4294967295"},
           {{{"k", 0}}, "k must be a whole number from 1 to 4294967295"},
           {{{"k", 4294967296u}}, "k must be a whole number from 1 to 4294967295"}},
          id);
}

TEST(ArgReaders, ListsObjectsBytesAndChoices) {
    // The last argument caps the length, here at 3, so the row with four valid bytes fails on its
    // count alone.
    auto bytes = [](const Json& a) {
        return outcome<quarnel::host::Bytes>(byte_list_arg(a, "k", 3),
                                             [](auto& v) { return Json(v); });
    };
    const std::string not_bytes = "k must be a list of whole numbers from 0 to 255";
    check("byte_list_arg",
          {{{{"k", {0, 255, 7}}}, "ok [0,255,7]"},
           {{{"k", Json::array()}}, "ok []"},
           {{{"k", {0, 256}}}, not_bytes},
           {{{"k", {-1}}}, not_bytes},
           {{{"k", {1.5}}}, not_bytes},
           {{{"k", {"1"}}}, not_bytes},
           {{{"k", {1, 2, 3, 4}}}, "k holds more than 3 entries"},
           {{{"k", "abc"}}, "k must be a list"},
           {Json::object(), "k is required"}},
          bytes);
    // The reader yields a pointer and not a copy, so the value has to be turned into text while
    // the arguments are still alive, as outcome does before it returns.
    auto list = [](const Json& a) {
        return outcome<const Json*>(list_arg(a, "k"), [](auto& v) { return *v; });
    };
    check("list_arg",
          {{{{"k", {1, "a"}}}, R"(ok [1,"a"])"},
           {{{"k", {{"a", 1}}}}, "k must be a list"},
           {{{"k", Json(kMaxListEntries + 1, 0)}}, "k holds more than 4096 entries"}},
          list);
    auto object = [](const Json& a) {
        return outcome<const Json*>(object_arg(a, "k"), [](auto& v) { return *v; });
    };
    check("object_arg",
          {{{{"k", {{"a", 1}}}}, R"(ok {"a":1})"}, {{{"k", {1}}}, "k must be an object"}}, object);
    // Static storage lets the lambda below use the table without capturing it. The refusal text is
    // built from these names in this order, so a changed entry also changes the expected messages.
    static constexpr std::pair<std::string_view, int> kChoices[] = {
        {"one", 1}, {"two", 2}, {"three", 3}};
    auto choice = [](const Json& a) {
        return outcome<int>(choice_arg<int>(a, "k", kChoices), [](auto& v) { return Json(v); });
    };
    // Names match with their letter case. A wrong text is quoted back in the refusal, even when
    // empty, but a value of another type gets the plain type message.
    check("choice_arg",
          {{{{"k", "two"}}, "ok 2"},
           {{{"k", "Two"}}, "k must be one, two or three, not `Two`"},
           {{{"k", ""}}, "k must be one, two or three, not ``"},
           {{{"k", 2}}, "k must be a string"},
           {Json::object(), "k is required"}},
          choice);
}

// Windows by label and the page's own objects by id, each kind under one name.
TEST(ArgReaders, WindowsAndThePagesObjects) {
    auto t = quarnel::testing::TestApp::make();
    t.add_window("main");
    t.add_window("other");
    // Builds a call that comes from window main and shows the label of the window that was chosen,
    // so a row can tell the caller's window from a named one.
    auto window = [&](const Json& args, Label label) {
        quarnel::host::Invoke call{"x", args, "main", "", quarnel::host::Responder(nullptr)};
        auto read = window_arg(HostCommandCall{t.app, call, args}, label);
        return read ? "ok " + (*read)->label() : read.error();
    };
    struct WindowCase {
        Json args;
        Label label;
        std::string outcome;
    };
    // OrCaller falls back to the calling window only when the label is absent: a wrong type or an
    // unknown name is still refused. Required has no fallback, and null counts as absent there.
    const WindowCase windows[] = {
        {Json::object(), Label::OrCaller, "ok main"},
        {{{"label", "other"}}, Label::OrCaller, "ok other"},
        {{{"label", "nowhere"}}, Label::OrCaller, "window nowhere not found"},
        {{{"label", 5}}, Label::OrCaller, "label must be a string"},
        {Json::object(), Label::Required, "label is required"},
        {{{"label", nullptr}}, Label::Required, "label is required"},
        {{{"label", "other"}}, Label::Required, "ok other"},
    };
    for (const auto& c : windows) EXPECT_EQ(window(c.args, c.label), c.outcome) << c.args.dump();

    // The objects belong to the page in window main; both kinds share this one table, which is
    // what makes a mix-up of ids possible.
    auto table = t.app.resources("main");
    auto image = *table->add(std::make_shared<quarnel::host::ImageResource>(
        std::make_shared<const quarnel::host::Image>()));
    auto menu = *table->add(std::make_shared<quarnel::host::NativeMenu>(
        quarnel::host::MenuKind::Menu, quarnel::host::MenuOptions{}, nullptr));
    using quarnel::host::ImageResource;
    using quarnel::host::NativeMenu;
    EXPECT_TRUE(resource_arg<ImageResource>(*table, Json{{"k", image}}, "k"));
    // The id exists but belongs to a menu. The answer is the same as for an id that is not there,
    // and it names the kind that was asked for.
    EXPECT_EQ(resource_arg<ImageResource>(*table, Json{{"k", menu}}, "k").error(),
              "image " + std::to_string(menu) + " not found");
    EXPECT_EQ(resource_arg<NativeMenu>(*table, Json{{"k", image}}, "k").error(),
              "menu object " + std::to_string(image) + " not found");
    // Zero fails the id range check first, so the message speaks of the range and not of a missing
    // menu object.
    EXPECT_EQ(resource_arg<NativeMenu>(*table, Json{{"k", 0}}, "k").error(),
              "k must be a whole number from 1 to 4294967295");
}

}  // namespace

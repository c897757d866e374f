// The path text rules of both systems, in every build.
#include "platform/path_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rules = quarnel::platform::path_rules;
using rules::PathStyle;

namespace {
// Checks the path functions as pure text rules. The style is an argument, so both the POSIX and
// the Windows rules run on whichever system builds the tests, and resolve is handed its current
// folder instead of asking the system. Each test is a table of inputs and expected texts, and its
// loop puts the row into the trace and checks with EXPECT, so one wrong row doesn't hide the rows
// after it.
constexpr PathStyle kPosix = PathStyle::posix;
constexpr PathStyle kWindows = PathStyle::windows;

const char* style_name(PathStyle style) { return style == kPosix ? "posix" : "windows"; }

// The brackets keep empty parts visible in a failure message: {"a/", "", "b/"} prints as
// [a/][][b/].
std::string listed(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += "[" + part + "]";
    return out;
}

// Shared by the tests of functions that take a single path and return text: normalize, dirname and
// extname.
struct OneCase {
    PathStyle style;
    std::string path;
    std::string expected;
};

// For join and resolve, which take a list of parts. The resolve test keeps one table per style,
// because each style needs its own current folder.
struct ManyCase {
    PathStyle style;
    std::vector<std::string> parts;
    std::string expected;
};
}  // namespace

TEST(PathRules, NormalizeCollapsesSeparatorsDotsAndClimbsBelowTheRoot) {
    // A ".." with nothing left to cancel is kept in a relative path and dropped at a root:
    // "a/../.." gives "..", "/../a" gives "/a". On Windows a drive without a separator is still
    // relative, so "C:foo\..\.." keeps a climb as "C:.." while "C:\..\a" stops at the root. Server
    // and share together form a root that can't be climbed out of, and it gains a closing
    // separator; a server without a share is treated as an ordinary rooted path.
    const OneCase cases[] = {
        {kPosix, "", "."},
        {kPosix, ".", "."},
        {kPosix, "./", "."},
        {kPosix, "a/./b/../c", "a/c"},
        {kPosix, "a//b///", "a/b/"},
        {kPosix, "/../a", "/a"},
        {kPosix, "../../a/..", "../.."},
        {kPosix, "a/../..", ".."},
        {kPosix, "/", "/"},
        {kPosix, "//a//b", "/a/b"},
        {kPosix, "/a/b/../..", "/"},
        {kPosix, "a\\b/..\\c", "a\\b/..\\c"},
        {kPosix, "C:/x", "C:/x"},
        {kWindows, "", "."},
        {kWindows, "C:\\temp\\\\foo\\bar\\..\\", "C:\\temp\\foo\\"},
        {kWindows, "C:/a/./b", "C:\\a\\b"},
        {kWindows, "C:", "C:."},
        {kWindows, "C:\\", "C:\\"},
        {kWindows, "C:foo\\..\\..", "C:.."},
        {kWindows, "C:\\..\\a", "C:\\a"},
        {kWindows, "\\\\server\\share\\a\\..\\..\\b", "\\\\server\\share\\b"},
        {kWindows, "//server/share", "\\\\server\\share\\"},
        {kWindows, "\\\\server", "\\server"},
        {kWindows, "/a/b", "\\a\\b"},
        {kWindows, "a/b\\c", "a\\b\\c"},
        {kWindows, "..\\..\\x", "..\\..\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(style_name(c.style)) + " " + c.path);
        // One trailing separator survives normalizing, as "a//b///" gives "a/b/", so callers can't
        // assume that the result ends in a name.
        EXPECT_EQ(rules::normalize(c.style, c.path), c.expected);
    }
}

TEST(PathRules, JoinSkipsEmptyPartsAndNeverMakesAShareFromLaterParts) {
    // A later part that starts with a separator doesn't restart the path: "a" and "/b" give "a/b",
    // unlike in resolve. On Windows, gluing "\", "server" and "share" would produce two leading
    // separators and so a network share; the result has to keep one. A share comes out only if the
    // first part already starts like one, as "\\server" does. "C:" and "a" become the rooted
    // "C:\a", because the separator goes between them.
    const ManyCase cases[] = {
        {kPosix, {}, "."},
        {kPosix, {"", ""}, "."},
        {kPosix, {"/a", "b", "../c"}, "/a/c"},
        {kPosix, {"a", "/b"}, "a/b"},
        {kPosix, {"a/", "", "b/"}, "a/b/"},
        {kPosix, {"..", "x"}, "../x"},
        {kWindows, {}, "."},
        {kWindows, {"C:\\a", "b", "..\\c"}, "C:\\a\\c"},
        {kWindows, {"\\", "server", "share"}, "\\server\\share"},
        {kWindows, {"//", "server/share"}, "\\server\\share"},
        {kWindows, {"\\\\server", "share", "x"}, "\\\\server\\share\\x"},
        {kWindows, {"", "a", "b/"}, "a\\b\\"},
        {kWindows, {"C:", "a"}, "C:\\a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(style_name(c.style)) + " " + listed(c.parts));
        EXPECT_EQ(rules::join(c.style, c.parts), c.expected);
    }
}

TEST(PathRules, ResolveWorksBackToAnAbsolutePartThenTheCurrentFolder) {
    // Parts are taken from the right until one is absolute: with "/x", "y", "/z", "w" the search
    // stops at "/z", and the first two parts don't count. The current folder is used only if no
    // part is absolute. Unlike normalize, resolve drops a trailing separator, so "b/" ends as "b".
    const ManyCase posix[] = {
        {kPosix, {}, "/home/u"},
        {kPosix, {""}, "/home/u"},
        {kPosix, {"a", "b/"}, "/home/u/a/b"},
        {kPosix, {".."}, "/home"},
        {kPosix, {"/x", "y", "/z", "w"}, "/z/w"},
        {kPosix, {"/x", "../../.."}, "/"},
    };
    for (const auto& c : posix) {
        SCOPED_TRACE(listed(c.parts));
        EXPECT_EQ(rules::resolve(kPosix, c.parts, "/home/u"), c.expected);
    }
    // The drive and the rooted part can come from different places: "\x" is rooted but has no
    // drive, so it takes C: from the current folder. Drives are matched without regard to case,
    // yet the result keeps the case as written, which is why "c:x" resolves under the current
    // folder and still starts with "c:". In the second row the two climbs cancel a and u, leaving
    // C:\Users\b.
    const ManyCase windows[] = {
        {kWindows, {}, "C:\\Users\\u"},
        {kWindows, {"a", "..\\..\\b/"}, "C:\\Users\\b"},
        {kWindows, {"\\x", "y"}, "C:\\x\\y"},
        {kWindows, {"D:\\x", "y"}, "D:\\x\\y"},
        // A drive-relative path on another drive starts at that drive's root.
        {kWindows, {"d:x"}, "d:\\x"},
        {kWindows, {"c:x"}, "c:\\Users\\u\\x"},
        // A part on another drive than the one being resolved can't change it.
        {kWindows, {"D:\\a", "C:b"}, "C:\\Users\\u\\b"},
        {kWindows, {"\\\\srv\\share\\a", "..\\..\\b"}, "\\\\srv\\share\\b"},
        {kWindows, {"C:\\a", "//srv/share"}, "\\\\srv\\share\\"},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(listed(c.parts));
        EXPECT_EQ(rules::resolve(kWindows, c.parts, "C:\\Users\\u"), c.expected);
    }
}

TEST(PathRules, DirnameDropsTheLastNameAndKeepsTheRootAsWritten) {
    // The text is cut, not normalized: "C:/a/b\" gives "C:/a" with its slash unchanged. Trailing
    // separators are skipped before the last name is looked for, so "/a/b/" gives "/a". A path
    // that is only a root is returned as that root, and "C:foo" leaves "C:", without a separator
    // that would change its meaning.
    const OneCase cases[] = {
        {kPosix, "", "."},
        {kPosix, "a", "."},
        {kPosix, "a/", "."},
        {kPosix, "/", "/"},
        {kPosix, "///", "/"},
        {kPosix, "/a", "/"},
        {kPosix, "/a/b/", "/a"},
        {kPosix, "a//b", "a"},
        {kPosix, "a/b.c", "a"},
        {kWindows, "C:\\", "C:\\"},
        {kWindows, "C:", "C:"},
        {kWindows, "C:foo", "C:"},
        {kWindows, "C:\\foo", "C:\\"},
        {kWindows, "C:/a/b\\", "C:/a"},
        {kWindows, "\\\\srv\\share\\a", "\\\\srv\\share\\"},
        {kWindows, "\\\\srv\\share", "\\\\srv\\share"},
        {kWindows, "\\a", "\\"},
        {kWindows, "a", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(style_name(c.style)) + " " + c.path);
        EXPECT_EQ(rules::dirname(c.style, c.path), c.expected);
    }
}

TEST(PathRules, BasenameIsTheLastNameWithTheExtensionCutUnlessItIsAllOfIt) {
    struct Case {
        PathStyle style;
        std::string path;
        std::string ext;
        std::string expected;
    };
    // The extension is plain text compared with the end of the name: "html" without a dot leaves
    // "b.", and ".txt" doesn't match "B.TXT" even on Windows. If it equals the whole name nothing
    // is cut, so the result never becomes empty that way. A bare root such as "/" or "C:\" does
    // give an empty name.
    const Case cases[] = {
        {kPosix, "/a/b.html", "", "b.html"},
        {kPosix, "/a/b.html", ".html", "b"},
        {kPosix, "/a/b.html", "html", "b."},
        {kPosix, "/a/b/", "", "b"},
        {kPosix, "/", "", ""},
        {kPosix, "b.html", "b.html", "b.html"},
        {kPosix, "x/.bashrc", ".bashrc", ".bashrc"},
        {kPosix, "a\\b", "", "a\\b"},
        {kWindows, "C:\\a\\b.txt", "", "b.txt"},
        {kWindows, "C:\\a\\b.txt", ".txt", "b"},
        {kWindows, "C:\\a\\B.TXT", ".txt", "B.TXT"},
        {kWindows, "C:b.txt", "", "b.txt"},
        {kWindows, "C:\\", "", ""},
        {kWindows, "a/b\\", "", "b"},
        {kWindows, "\\\\srv\\share", "", "share"},
    };
    for (const auto& c : cases) {
        // The extension belongs in the trace because the same path appears in several rows.
        SCOPED_TRACE(std::string(style_name(c.style)) + " " + c.path + " " + c.ext);
        EXPECT_EQ(rules::basename(c.style, c.path, c.ext), c.expected);
    }
}

TEST(PathRules, ExtnameStartsAtTheLastDotThatHasSomethingBeforeIt) {
    // Only the last name counts, so the dot in "a.b/c" is ignored, and the dot that starts a name
    // isn't an extension. "..a" gives ".a" because its second dot has a character before it, while
    // ".." itself gives nothing. In "C:.x" the name starts after the drive, so its dot is a
    // leading one.
    const OneCase cases[] = {
        {kPosix, "index.html", ".html"},
        {kPosix, "index.coffee.md", ".md"},
        {kPosix, "index.", "."},
        {kPosix, "index", ""},
        {kPosix, ".index", ""},
        {kPosix, ".index.md", ".md"},
        {kPosix, "..", ""},
        {kPosix, "..a", ".a"},
        {kPosix, "a.b/", ".b"},
        {kPosix, "a.b/c", ""},
        {kPosix, "a\\b.c", ".c"},
        {kWindows, "C:\\a.b\\c.TXT", ".TXT"},
        {kWindows, "C:.x", ""},
        {kWindows, "a.b\\", ".b"},
        {kWindows, "a.b\\c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(style_name(c.style)) + " " + c.path);
        EXPECT_EQ(rules::extname(c.style, c.path), c.expected);
    }
}

TEST(PathRules, IsAbsoluteByEachSystemsRoots) {
    struct Case {
        PathStyle style;
        std::string path;
        bool expected;
    };
    // On Windows a leading separator is enough even without a drive, though resolve still has to
    // add one. "C:a" isn't absolute, since it depends on the drive's current folder, and "1:\a"
    // isn't because a drive must be a letter.
    const Case cases[] = {
        {kPosix, "/a", true},     {kPosix, "a", false},           {kPosix, "", false},
        {kPosix, "C:\\a", false}, {kPosix, "\\a", false},         {kWindows, "C:\\a", true},
        {kWindows, "C:/a", true}, {kWindows, "C:a", false},       {kWindows, "\\a", true},
        {kWindows, "/a", true},   {kWindows, "\\\\srv\\s", true}, {kWindows, "a", false},
        {kWindows, "", false},    {kWindows, "1:\\a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(style_name(c.style)) + " " + c.path);
        EXPECT_EQ(rules::is_absolute(c.style, c.path), c.expected);
    }
}

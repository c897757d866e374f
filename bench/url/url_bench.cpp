// Parse time of hostile inputs at 1 KiB, 1 MiB and 4 MiB. With linear parsing the time per
// byte stays about the same at every size; where it grows with the size, the growth comes from
// the fresh pages large strings and segment lists touch (bench/url/run shows both).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.hpp"

namespace {

struct Case {
    const char* name;
    std::string_view prefix, filler;
};

const Case cases[] = {
    {"percent signs in a path", "http://h/", "%"},
    {"backslashes in a path", "http://h/", "\\"},
    {"slashes (empty segments)", "http://h/", "/"},
    {"dot-dot segments", "http://h/", "../"},
    {"encoded dot-dot segments", "file:///", "%2e%2E/"},
    {"mixed % \\ [ :", "http://h/", "%\\[:"},
    {"brackets in a host", "http://", "["},
    {"colons in an IPv6 host", "http://[", ":"},
    {"colons after a host", "http://h:", ":"},
    {"at signs in credentials", "http://", "@"},
    {"colons and at signs", "http://", ":@"},
    {"IPv4-like labels", "http://", "1."},
    {"domain labels", "https://", "ab."},
    {"IDNA labels", "https://",
     "b\xC3\xBC"
     "cher."},
    {"percent in a query", "http://h/?", "%'\""},
    {"spaces in a fragment", "http://h/#", " `"},
    {"opaque path", "mailto:", "a "},
    {"opaque host", "sc://", "%a"},
    {"ill-formed UTF-8", "http://h/", "\xFF\xC3"},
};

std::string make_input(const Case& c, std::size_t size) {
    std::string s(c.prefix);
    while (s.size() < size) s += c.filler;
    return s;
}

// Median time of one parse, in nanoseconds.
double time_parse(const std::string& input, int runs) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto url = quarnel::url::parse(input);
        auto stop = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
        if (url && url->href().empty()) std::puts("");  // keeps the result alive
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    constexpr std::size_t small = 1 << 10, large = 1 << 20, larger = 4 << 20;
    std::printf("%-26s %11s %11s %11s %9s %9s %9s %11s\n", "input", "1 KiB (us)", "1 MiB (ms)",
                "4 MiB (ms)", "ns/B 1K", "ns/B 1M", "ns/B 4M", "4M/1M per B");
    for (const auto& c : cases) {
        std::string a = make_input(c, small), b = make_input(c, large), d = make_input(c, larger);
        double ta = time_parse(a, 501), tb = time_parse(b, 7), td = time_parse(d, 3);
        double per_a = ta / double(a.size()), per_b = tb / double(b.size()),
               per_d = td / double(d.size());
        std::printf("%-26s %11.1f %11.2f %11.2f %9.2f %9.2f %9.2f %11.2f\n", c.name, ta / 1e3,
                    tb / 1e6, td / 1e6, per_a, per_b, per_d, per_d / per_b);
    }
}

// Cost of one access decision over a mix of command names and calling pages, and a count of the
// heap allocations made while deciding.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/access_policy.hpp"

namespace {
// The count covers the whole process, set-up included, so main reads it before and after the timed
// loop and reports the difference.
std::atomic<long> allocations{0};
}

// Replacing the global operator new sends the policy code's plain allocations through this counter
// as well. Since malloc(0) may return null, a request for 0 bytes asks for 1, so null here means
// only that memory ran out.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must hand memory back with free, because the operator new above took it from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    using quarnel::shell::AccessOrigins;
    using quarnel::shell::ShellAccessPolicy;
    auto built = ShellAccessPolicy::build(AccessOrigins{
        .frontend_location = *quarnel::url::parse("https://app.quarnel.example/"),
        .production = "https://app.quarnel.example",
        .beta = "https://beta.quarnel.example",
        .development = "http://localhost:3000",
    });
    if (!built) {
        std::fprintf(stderr, "policy: %s\n", built.error().c_str());
        return 1;
    }
    // This refers into built, which has to outlive the loop.
    const auto& policy = *built.value();

    const std::string_view names[] = {
        "get_version_info",      "set_channel",
        "install_update",        "host:window.title",
        "host:app.version",      "host:window.inner_size",
        "host:menu.set_text",    "host:tray.new",
        "host:path.join",        "host:window-state.filename",
        "host:window.set_title", "host:nothing.here",
        "get_version",
    };
    const char* pages[] = {
        "https://app.quarnel.example/",
        "https://app.quarnel.example/deals/42?tab=notes",
        "https://beta.quarnel.example/",
        "http://localhost:3000/",
        "http://localhost:3001/",
        "http://app.quarnel.example/",
        "https://eu.app.quarnel.example/",
        "https://example.org/",
        nullptr,
    };
    // Pages are parsed before the clock starts, so neither the time nor the allocations of parsing
    // count. The null page becomes an empty optional, a call with no page address.
    std::vector<std::optional<quarnel::url::Url>> urls;
    for (const char* p : pages)
        urls.push_back(p ? std::optional(*quarnel::url::parse(p)) : std::nullopt);

    constexpr long kDecisions = 1'000'000;
    const std::size_t n = std::size(names), m = urls.size();
    long admitted = 0;
    for (int round = 0; round < 2; ++round) {  // the first round warms caches
        admitted = 0;
        long before = allocations.load();
        auto start = std::chrono::steady_clock::now();
        // Each round restarts from the same seed, so the measured round repeats exactly the
        // decisions that warmed the caches.
        std::uint32_t x = 12345;
        for (long i = 0; i < kDecisions; ++i) {
            x = x * 1664525u + 1013904223u;  // a cheap mix so the branch pattern doesn't repeat
            // Name and page come from different bits of x. The first step gives x = 87628868: x >>
            // 8 is 342300, and mod 13 that picks name 10; x >> 20 is 83, and mod 9 that picks page
            // 2.
            admitted += policy.allows(names[(x >> 8) % n], "main", urls[(x >> 20) % m]);
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        long made = allocations.load() - before;
        if (round == 1) {
            double ns = std::chrono::duration<double, std::nano>(elapsed).count() / kDecisions;
            std::printf("decisions          %ld (%ld admitted)\n", kDecisions, admitted);
            std::printf("ns per decision    %.1f\n", ns);
            std::printf("heap allocations   %ld\n", made);
        }
    }
    // A run that admitted nothing exits with 1, since its timing would cover refusals alone.
    return admitted > 0 ? 0 : 1;
}

// Peak memory of reading one page call, per call size: the call's text is made first, the
// process's peak resident size is reset (Linux: /proc/self/clear_refs), the call is read as the
// host reads every call, and the new peak above the text is what reading it cost.
//
// Calls: a byte body (image.from_bytes) of random bytes, as an image file gives, and of zeros
// (two characters a byte, the most values a text can carry), and arguments holding a list of
// numbers (image.from_pixels) as long as the host takes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <variant>

#include "host/page_call.hpp"

namespace {

// kB from /proc/self/status.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string byte_call(std::size_t text_bytes, bool zeros) {
    std::mt19937 random(7);
    std::string text = "1 {\"cmd\":\"host:image.from_bytes\",\"bytes\":[";
    text.reserve(text_bytes + 8);
    while (text.size() < text_bytes - 8) {
        text += std::to_string(zeros ? 0 : random() % 256);
        text += ',';
    }
    text += "0]}";
    return text;
}

std::string args_call(std::size_t values) {
    std::string text = "1 {\"cmd\":\"host:image.from_pixels\",\"args\":{\"width\":1,\"rgba\":[";
    for (std::size_t i = 0; i < values; ++i) text += i ? ",7" : "7";
    text += "]}}";
    return text;
}

void measure(const char* kind, const std::string& text) {
    const long before = status_kib("VmRSS:");
    reset_peak();
    std::size_t carried = 0;
    {
        auto call = quarnel::host::read_page_call(text);
        if (!call) {
            std::printf("%-22s %8.1f MiB  refused: %s\n", kind, text.size() / 1048576.0,
                        call.error().text.c_str());
            return;
        }
        if (const auto* bytes = std::get_if<quarnel::host::Bytes>(&call->payload))
            carried = bytes->size();
    }
    const long peak = status_kib("VmHWM:");
    const double size_mib = text.size() / 1048576.0, extra_mib = (peak - before) / 1024.0;
    std::printf(
        "%-22s %8.1f MiB  peak above the text %7.1f MiB  (%.2f x the call; with the "
        "text %.2f x)%s\n",
        kind, size_mib, extra_mib, extra_mib / size_mib, 1 + extra_mib / size_mib,
        carried ? (" " + std::to_string(carried >> 10) + " KiB carried").c_str() : "");
}

}  // namespace

int main() {
    std::printf("page-call limit %zu MiB, at most %zu argument values\n",
                quarnel::host::kMaxPageCallBytes >> 20, quarnel::host::kMaxPageCallValues);
    for (std::size_t mib : {1, 4, 16, 63}) {
        measure("bytes (random)", byte_call(mib << 20, false));
        measure("bytes (zeros)", byte_call(mib << 20, true));
    }
    // The object, its two keys, the width and the list count too.
    const std::size_t most = quarnel::host::kMaxPageCallValues - 5;
    for (std::size_t values : {std::size_t{1} << 16, std::size_t{1} << 18, most, most + 1})
        measure("args (number list)", args_call(values));
    return 0;
}

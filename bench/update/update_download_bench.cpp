// Serves a 256 MiB installer over loopback HTTPS and compares the update pipeline
// (download + SHA-256 + write + start) with curl writing a file then sha256sum, and with
// curl discarding the body. Prints medians, ratios, peak RSS growth and notification count.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "loopback_https_server.hpp"
#include "update/download/installer_download.hpp"
#include "update/download/sha256_digest.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kBlocks = 256;
// 1048576 * 256 = 268435456 bytes, the length the server announces and must then send in full.
constexpr std::uint64_t kTotal = kBlock * kBlocks;

const fs::path kTlsDir = QUARNEL_TEST_CA_DIR;

// The payload is one 1 MiB block repeated, so the server holds 1 MiB, not 256. It starts as
// a script for /bin/true so the pipeline's launch step really runs and ends at once.
std::string make_block() {
    std::string block(kBlock, '\0');
    // A xorshift state must not be zero, or it would stay zero for good. The fixed seed gives the
    // same bytes, and so the same digest, on every run.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (char& c : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    std::string shebang = "#!/bin/true\n";
    // This overwrites the first 12 bytes and leaves the length alone. The newline ends the
    // interpreter line, so the random bytes after it don't become part of the path.
    std::copy(shebang.begin(), shebang.end(), block.begin());
    return block;
}

// Feeding the one block 256 times gives the digest of the whole body without ever holding 256 MiB.
std::string payload_digest(const std::string& block) {
    quarnel::update::Sha256Digest digest;
    auto bytes = std::as_bytes(std::span(block.data(), block.size()));
    for (std::size_t i = 0; i < kBlocks; ++i) {
        digest.add(bytes);
    }
    return digest.finish_hex();
}

// The field name needs its colon, as the match is on the start of the line. For "VmRSS:   5120 kB"
// stol skips the blanks, stops at the unit and gives 5120; a field that isn't found gives -1.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

// Writing 5 sets VmHWM back to the current resident size; without it a run would report the peak
// of an earlier one. The temporary stream closes at the end of the statement, so the reset is done
// on return.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User plus system time since the process began, so callers subtract two readings. RUSAGE_CHILDREN
// counts only children that have been waited for, which keeps the running server out of curl's
// figures.
double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Both are in seconds. The CPU figure adds up all threads, so it can exceed the wall time.
struct Timing {
    double wall;
    double cpu;
};

// std::system waits for the shell, so the CPU time of the commands it ran and waited for is in the
// second reading. A command that fails ends the benchmark, as its time would mean nothing.
Timing run_shell(const std::string& command) {
    double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    int rc = std::system(command.c_str());
    Timing elapsed{seconds_since(start), cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
    if (rc != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
        std::exit(1);
    }
    return elapsed;
}

// Takes a copy because it sorts, and needs at least one value. With 5 values it returns the third;
// with 4, the mean of the second and third.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct PipelineRun {
    Timing time;
    long rss_growth_kib;
    std::size_t notifications;
};

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that isn't a number, and max lifts that to 1, so median never gets an
    // empty list.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Made before the fork, so the server child inherits the block and serves the very bytes the
    // digest was taken from.
    const std::string block = make_block();
    const std::string digest = payload_digest(block);

    // The server runs in a child process so that the pipeline's CPU time and memory are
    // its own.
    int port_pipe[2];
    // The pipe must exist before the fork for both processes to share it. It carries the port,
    // which is known only once the child has built its server.
    if (::pipe(port_pipe) != 0) {
        return 1;
    }
    pid_t server_pid = ::fork();
    if (server_pid == 0) {
        quarnel::test::LoopbackHttpsServer server(
            kTlsDir, [&](const quarnel::test::HttpRequest&, quarnel::test::ResponseWriter& out) {
                if (!out.write(quarnel::test::http_head(
                        200, {{"Content-Length", std::to_string(kTotal)},
                              {"Content-Type", "application/octet-stream"}}))) {
                    return;
                }
                // The write in the condition does the work; the loop stops early when a write
                // fails.
                for (std::size_t i = 0; i < kBlocks && out.write(block); ++i) {
                }
            });
        std::uint16_t port = server.port();
        if (::write(port_pipe[1], &port, sizeof(port)) != sizeof(port)) {
            ::_exit(1);
        }
        ::pause();  // until the parent ends it
        ::_exit(0);
    }
    std::uint16_t port = 0;
    // Blocks until the child has its port, so no download starts before there is a server to
    // reach.
    if (::read(port_pipe[0], &port, sizeof(port)) != sizeof(port)) {
        return 1;
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/quarnel-setup.exe";

    std::string scratch_pattern = (fs::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs the writable string.
    const fs::path scratch = ::mkdtemp(scratch_pattern.data());
    const std::string ca = (kTlsDir / "ca.pem").string();
    const std::string curl_file = (scratch / "curl-download.exe").string();
    // --fail turns an HTTP error into a non-zero exit status, and && then skips the hash. The two
    // steps run one after the other, so the measured time is their sum.
    const std::string curl_to_file = "curl -sS --fail --cacert '" + ca + "' -o '" + curl_file +
                                     "' '" + url + "' && sha256sum '" + curl_file + "' >/dev/null";
    const std::string curl_to_null =
        "curl -sS --fail --cacert '" + ca + "' -o /dev/null '" + url + "'";

    quarnel::update::DownloadSettings settings;
    settings.extra_ca_file = ca;
    settings.temp_dir = scratch;
    auto cancel = std::make_shared<std::atomic<bool>>(false);

    auto run_pipeline = [&] {
        std::size_t notifications = 0;
        // The reset comes before the baseline reading, so the peak read later belongs to this run
        // alone.
        reset_peak_rss();
        long rss_before = status_kib("VmRSS:");
        double cpu_before = cpu_seconds(RUSAGE_SELF);
        auto start = Clock::now();
        auto result = quarnel::update::download_installer([&](std::uint32_t) { ++notifications; },
                                                          url, digest, cancel, settings);
        Timing elapsed{seconds_since(start), cpu_seconds(RUSAGE_SELF) - cpu_before};
        long peak = status_kib("VmHWM:");
        if (!result) {
            std::fprintf(stderr, "pipeline failed: %s\n", result.error().c_str());
            std::exit(1);
        }
        return PipelineRun{elapsed, peak - rss_before, notifications};
    };

    // Warm-up: libraries loaded, page cache and TLS state settled for every variant.
    run_pipeline();
    run_shell(curl_to_file);
    run_shell(curl_to_null);

    std::vector<double> pipeline, curl_sha, curl_null;
    std::vector<double> pipeline_cpu, curl_sha_cpu, curl_null_cpu;
    std::vector<double> rss_growth;
    std::size_t notifications = 0;
    // The three variants take turns within each round, so a slow spell of the machine touches them
    // all rather than one.
    for (int i = 0; i < runs; ++i) {
        auto p = run_pipeline();
        pipeline.push_back(p.time.wall);
        pipeline_cpu.push_back(p.time.cpu);
        rss_growth.push_back(static_cast<double>(p.rss_growth_kib));
        // The highest count of all runs is kept, so a single run over the limit fails the target.
        notifications = std::max(notifications, p.notifications);
        auto cs = run_shell(curl_to_file);
        curl_sha.push_back(cs.wall);
        curl_sha_cpu.push_back(cs.cpu);
        auto cn = run_shell(curl_to_null);
        curl_null.push_back(cn.wall);
        curl_null_cpu.push_back(cn.cpu);
    }
    fs::remove_all(scratch);
    ::kill(server_pid, SIGTERM);
    ::waitpid(server_pid, nullptr, 0);

    double p = median(pipeline), cs = median(curl_sha), cn = median(curl_null);
    double rss_max = *std::max_element(rss_growth.begin(), rss_growth.end());
    std::printf("installer download, %llu MiB over loopback HTTPS, median of %d runs each\n",
                static_cast<unsigned long long>(kTotal >> 20), runs);
    std::printf("  pipeline (download_installer)      %7.3f s  %7.0f MiB/s  cpu %.3f s\n", p,
                static_cast<double>(kTotal >> 20) / p, median(pipeline_cpu));
    std::printf("  curl -o file && sha256sum file     %7.3f s                cpu %.3f s\n", cs,
                median(curl_sha_cpu));
    std::printf("  curl -o /dev/null                  %7.3f s                cpu %.3f s\n", cn,
                median(curl_null_cpu));
    // Ratios of median wall times: 0.6 s against 1.0 s prints 0.60 and meets the first target.
    std::printf("  pipeline / (curl + sha256sum)      %7.2f   target <= 0.75\n", p / cs);
    std::printf("  pipeline / curl alone              %7.2f   target <= 1.10\n", p / cn);
    std::printf(
        "  pipeline peak RSS growth           %7.2f MiB (median), %.2f MiB (max)  "
        "target <= 2 MiB\n",
        median(rss_growth) / 1024, rss_max / 1024);
    std::printf("  progress notifications             %7zu   target <= 101\n", notifications);
    std::string failed;
    // These limits repeat the ones in the printed lines above, so change both together. Memory is
    // judged by the worst run, not the median: 1536 KiB is 1.5 MiB and passes.
    for (auto [what, ok] : {std::pair{"against curl + sha256sum", p / cs <= 0.75},
                            std::pair{"against curl alone", p / cn <= 1.10},
                            std::pair{"memory", rss_max / 1024 <= 2.0},
                            std::pair{"notifications", notifications <= 101}}) {
        if (!ok) failed += std::string(failed.empty() ? "" : ", ") + what;
    }
    std::printf("verdict: %s\n", failed.empty()
                                      ? "PASS: download time, memory and notifications within "
                                        "their targets"
                                      : ("FAIL: " + failed + " over target").c_str());
    // A missed target still exits with 0; only the verdict line tells.
    return 0;
}

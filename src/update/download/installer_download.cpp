#include "update/download/installer_download.hpp"

#include <exception>
#include <optional>
#include <system_error>

#include "platform/launchable_file.hpp"
#include "platform/os_error.hpp"
#include "platform/output_file.hpp"
#include "platform/private_directory.hpp"
#include "platform/temp_dir.hpp"
#include "update/download/content_length.hpp"
#include "update/download/download_errors.hpp"
#include "update/download/hashing_writer.hpp"
#include "update/download/https_download.hpp"
#include "update/download/installer_check.hpp"
#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

namespace fs = std::filesystem;

namespace {

struct InstallerFile {
    fs::path path;
    platform::OutputFile file;
    // The same file, held for the launch: from its creation where the system lets a writer
    // share it (POSIX), else from the writer's close on (Windows), where the checks are then
    // made again through this handle.
    std::optional<platform::LaunchableFile> launch;

    // Used when the download is given up on purpose; a failed delete changes nothing for
    // the caller.
    void discard() {
        file.close();
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// The update folder exists and the installer path holds a fresh, empty file.
Expected<InstallerFile, std::string> prepare_installer_file(const DownloadSettings& settings) {
    fs::path temp;
    if (settings.temp_dir) {
        temp = *settings.temp_dir;
    } else {
        auto from_system = platform::private_runtime_dir();
        if (!from_system) {
            return unexpected(from_system.error());
        }
        temp = *from_system;
    }
    fs::path dir = temp / kUpdateDirName;
    if (auto made = platform::create_private_directory(dir); !made) {
        return unexpected(made.error());
    }
    std::error_code error;
    fs::path path = dir / kInstallerFileName;
    // An old installer is deleted first; whatever can't be examined is left to the create.
    fs::file_status old = fs::symlink_status(path, error);
    if (!error && fs::exists(old)) {
        fs::remove(path, error);
        if (error) {
            return unexpected(platform::os_error_text(error));
        }
    }
    auto file = platform::OutputFile::create(path);
    if (!file) {
        return unexpected(file.error());
    }
    InstallerFile installer{std::move(path), std::move(*file), std::nullopt};
    if constexpr (platform::LaunchableFile::kOpenedBeforeWriting) {
        auto launch = platform::LaunchableFile::open(installer.path);
        if (!launch) {
            return unexpected(launch.error());
        }
        installer.launch.emplace(std::move(*launch));
    }
    return installer;
}

std::string status_failure(const HttpsDownload& download, const std::string& first_url) {
    return errors::status(download.final_url(), download.status(),
                          download.redirected() ? first_url : std::string());
}

// A cancel that lands before the body is handled still ends with no installer file, exactly
// as if it had been seen at the first pass over the body.
Expected<void, std::string> end_cancelled(const DownloadSettings& settings) {
    auto prepared = prepare_installer_file(settings);
    if (!prepared) {
        return unexpected(prepared.error());
    }
    prepared->discard();
    return {};
}

Expected<void, std::string> verify_and_launch(InstallerFile& installer, std::string_view expected,
                                              std::string_view actual,
                                              const DownloadSettings& settings) {
    const fs::path& path = installer.path;
    std::error_code ignored;
    if (expected.empty()) {
        fs::remove(path, ignored);
        return unexpected(std::string(errors::kMissingChecksum));
    }
    if (!digest_text_matches(expected, actual)) {
        fs::remove(path, ignored);
        return unexpected(std::string(errors::kChecksumMismatch));
    }
    if (!installer.launch) {
        auto launch = platform::LaunchableFile::open(path);
        if (!launch) {
            return unexpected(launch.error());
        }
        installer.launch.emplace(std::move(*launch));
    }
    if (auto checked = check_held_installer(*installer.launch, expected, settings.publisher);
        !checked) {
        return unexpected(checked.error());
    }
    if (settings.children) return installer.launch->start(kInstallerArgument, *settings.children);
    platform::ChildReaper unwatched;
    return installer.launch->start(kInstallerArgument, unwatched);
}

Expected<void, std::string> run_download(const ProgressSink& progress, const std::string& url,
                                         const std::string& expected_sha256,
                                         const std::atomic<bool>& cancel,
                                         const DownloadSettings& settings) {
    HttpsRequestLimits limits{settings.total_timeout, settings.connect_timeout,
                              settings.extra_ca_file, settings.user_agent, settings.proxy};
    auto opened = HttpsDownload::open(url, limits, cancel);
    if (opened.kind == HttpsDownload::OpenResult::Kind::kFailed) {
        return unexpected(std::move(opened.message));
    }
    if (opened.kind == HttpsDownload::OpenResult::Kind::kCancelled) {
        return end_cancelled(settings);
    }
    HttpsDownload& download = *opened.download;
    // Head checks come before any file work, so a refused request leaves the disk untouched.
    if (download.status() >= 400) {
        return unexpected(status_failure(download, url));
    }
    std::optional<std::uint64_t> length;
    if (auto header = download.header("content-length")) {
        if (!is_valid_content_length(*header)) {
            return unexpected(errors::transport(url, errors::kBadHeader,
                                                errors::invalid_content_length(*header)));
        }
        length = parse_content_length(trim_blanks(*header));
        // Refused before any file work: a gzip body only grows from here.
        if (length && *length > settings.max_bytes) {
            return unexpected(errors::transport(
                url, errors::kTooLarge, errors::announced_too_large(*length, settings.max_bytes)));
        }
    }

    auto prepared = prepare_installer_file(settings);
    if (!prepared) {
        return unexpected(prepared.error());
    }
    InstallerFile& installer = *prepared;
    DownloadProgress reporter(progress, length);

    if (cancel.load()) {
        installer.discard();
        return {};
    }
    // Declared after the file it writes to; reset before that file is closed or deleted.
    std::optional<HashingWriter> writer(std::in_place, installer.file);
    bool write_failed = false;
    bool too_large = false;
    auto body = download.stream_body(
        [&](std::span<const std::byte> chunk) {
            if (cancel.load()) {
                return HttpsDownload::ChunkAction::kStop;
            }
            // Decoded bytes count: a small compressed body can unpack to anything.
            if (chunk.size() > settings.max_bytes - reporter.received()) {
                too_large = true;
                return HttpsDownload::ChunkAction::kStop;
            }
            if (!writer->append(chunk)) {
                write_failed = true;
                return HttpsDownload::ChunkAction::kStop;
            }
            reporter.add_received(chunk.size());
            return HttpsDownload::ChunkAction::kContinue;
        },
        cancel);

    if (too_large) {
        writer.reset();
        installer.discard();
        return unexpected(
            errors::transport(url, errors::kTooLarge, errors::body_too_large(settings.max_bytes)));
    }
    bool cancelled = body.end == HttpsDownload::BodyEnd::kCancelled ||
                     (body.end == HttpsDownload::BodyEnd::kStoppedByHandler && !write_failed) ||
                     // the pass that would find the body's end still looks at the flag first
                     (body.end == HttpsDownload::BodyEnd::kComplete && cancel.load());
    if (cancelled) {
        writer.reset();
        installer.discard();
        return {};
    }
    // Whatever arrived is hashed and on disk before anything is reported or compared.
    auto digest = writer->finish();
    writer.reset();
    installer.file.close();  // a partial file stays for inspection
    if (!digest) {
        return unexpected(digest.error());
    }
    if (body.end == HttpsDownload::BodyEnd::kFailed) {
        return unexpected(std::move(body.message));
    }
    reporter.finish();
    return verify_and_launch(installer, expected_sha256, *digest, settings);
}

}  // namespace

Expected<void, std::string> download_installer(const ProgressSink& progress, const std::string& url,
                                               const std::string& expected_sha256,
                                               const CancelFlag& cancel,
                                               const DownloadSettings& settings) {
    static const std::atomic<bool> kNeverCancelled{false};
    try {
        return run_download(progress, url, expected_sha256, cancel ? *cancel : kNeverCancelled,
                            settings);
    } catch (const std::exception& e) {
        // Only allocation failures get here; the worker thread must not take the shell down.
        return unexpected(std::string(e.what()));
    }
}

}  // namespace quarnel::update

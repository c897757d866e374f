/*
 * Picks folders from the environment. temp_dir returns its value as given, while
 * private_runtime_dir looks at the folder on disk first and moves on to the cache folder from
 * known_folder when a check fails.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/known_folders.hpp"
#include "platform/temp_dir.hpp"

namespace quarnel::platform {

Expected<std::filesystem::path, std::string> temp_dir() {
    const char* from_env = std::getenv("TMPDIR");
    if (from_env != nullptr && *from_env != '\0') {
        return std::filesystem::path(from_env);
    }
    return std::filesystem::path("/tmp");
}

Expected<std::filesystem::path, std::string> private_runtime_dir() {
    // The session manager makes it per login; a value that breaks its promise is not used.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info {};
        // lstat describes a symbolic link itself, so a link fails S_ISDIR even when it leads to a
        // folder.
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
            return std::filesystem::path(runtime);
        }
    }
    auto cache = known_folder(KnownFolder::cache);
    if (!cache) return unexpected(std::string("the system names no cache folder"));
    return *cache;
}

}  // namespace quarnel::platform

/*
 * Replaces files whole, reads them whole and picks a per-user data folder. The writer fills and
 * syncs a temporary beside the target before renaming it, and keeps the first error it meets so
 * that later steps cannot hide it. Reading and writing report failure through their result, with
 * the wording going to an optional string.
 */
#include "base/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::string Failure(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool Fail(std::string* reason, std::string why) {
    if (reason) *reason = std::move(why);
    return false;
}

// Gives false with errno set when not every byte went out.
bool WriteAll(int fd, std::string_view text) {
    // write may take only part of the text, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of zero sets no errno, so one is supplied for the caller's message.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

bool WriteFileAtomic(const std::filesystem::path& file, std::string_view text, AtomicWriteOptions options,
                     std::string* reason) {
    if (options.createFolders && file.has_parent_path()) {
        // A folder that cannot be made shows as the temporary that cannot be created.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    std::filesystem::path temporary = file;
    // The suffix is appended, so keys.json gives keys.json.tmp in the same folder; rename cannot
    // move a file across file systems.
    temporary += ".tmp";
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.ownerOnly ? 0600 : 0666);
    if (fd < 0) return Fail(reason, Failure("cannot create", temporary, errno));
    int error = 0;
    // A temporary left by an earlier run may exist with wider rights: narrow them first.
    if (options.ownerOnly && ::fchmod(fd, 0600) != 0) error = errno;
    if (!error && !WriteAll(fd, text)) error = errno;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!error && ::fsync(fd) != 0) error = errno;
    // The descriptor is closed after a failure too, but an error from close counts only when
    // nothing failed earlier.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temporary.c_str(), file.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return Fail(reason, Failure("cannot rename " + temporary.string() + " to", file, error));
    }
    if (error) {
        ::unlink(temporary.c_str());
        return Fail(reason, Failure("cannot write", temporary, error));
    }
    return true;
}

std::optional<std::string> ReadFile(const std::filesystem::path& file, std::string* reason) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(reason, Failure("cannot open", file, errno));
        return std::nullopt;
    }
    std::string text;
    struct stat status {};
    // The size is only a hint for the reservation; the loop below reads until the end whatever
    // fstat said.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        text.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the value is saved first.
            const int error = errno;
            ::close(fd);
            Fail(reason, Failure("cannot read", file, error));
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::filesystem::path UserDataFolder(std::string_view name) {
    // A variable that is set but empty counts as unset, here and for HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / name;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / name;
    return std::filesystem::temp_directory_path() / name;
}

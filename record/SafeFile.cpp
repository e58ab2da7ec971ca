#include "record/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The stream is flushed by the caller's fclose; a short write that set no errno still fails.
std::string ErrnoText()
{
    return std::strerror(errno ? errno : EIO);
}

// The mkstemp pattern of the file written beside name: ".name.XXXXXX", with name shortened
// (at a character boundary) when the whole would pass the folder's longest name, so that a
// file whose own name is legal can always be written.
std::string TemporaryName(const std::filesystem::path& dir, const std::string& name)
{
    const std::string suffix = ".XXXXXX";
    long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const size_t room = static_cast<size_t>(limit) > 1 + suffix.size() ? static_cast<size_t>(limit) - 1 - suffix.size() : 0;
    size_t keep = std::min(name.size(), room);
    // Never cut a UTF-8 character in two: back up to the start of the one the cut falls in.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + suffix;
}
// Writes what write produces over the existing file target in place. The whole content is made
// first in an anonymous temporary file, and room for it is claimed before the first byte of
// target changes, so that a failing writer or a full disk leaves target as it was.
SafeWriteResult RewriteInPlace(const std::filesystem::path& target, const struct stat& st,
                               const std::function<std::string(std::FILE*)>& write, bool durable,
                               std::string& reason)
{
    std::FILE* staged = std::tmpfile();
    if (!staged) {
        reason = ErrnoText();
        return SafeWriteResult::CannotCreate;
    }
    errno = 0;
    reason = write(staged);
    if (reason.empty() && std::fflush(staged) != 0)
        reason = ErrnoText();
    const long size = reason.empty() ? std::ftell(staged) : -1;
    if (reason.empty() && size < 0)
        reason = ErrnoText();
    if (!reason.empty()) {
        std::fclose(staged);
        return SafeWriteResult::WriteFailed;
    }
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrnoText();
        std::fclose(staged);
        return SafeWriteResult::CannotCreate;
    }
    if (size > st.st_size) {
        const int e = posix_fallocate(fd, 0, size);
        // A file system that cannot reserve space says so; then the writes themselves decide.
        if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
            reason = std::strerror(e);
            close(fd);
            std::fclose(staged);
            return SafeWriteResult::WriteFailed;
        }
    }
    std::rewind(staged);
    std::vector<char> chunk(1 << 16);
    off_t at = 0;
    while (reason.empty()) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), staged);
        if (got == 0) {
            if (std::ferror(staged))
                reason = ErrnoText();
            break;
        }
        for (size_t done = 0; done < got && reason.empty();) {
            const ssize_t n = pwrite(fd, chunk.data() + done, got - done, at);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                reason = ErrnoText();
                break;
            }
            done += static_cast<size_t>(n);
            at += n;
        }
    }
    std::fclose(staged);
    if (reason.empty() && ftruncate(fd, size) != 0)
        reason = ErrnoText();
    if (reason.empty() && durable && fsync(fd) != 0)
        reason = ErrnoText();
    if (close(fd) != 0 && reason.empty())
        reason = ErrnoText();
    return reason.empty() ? SafeWriteResult::Ok : SafeWriteResult::WriteFailed;
}
} // namespace

SafeWriteResult WriteWholeFile(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                               bool durable, std::string& reason)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: renaming over it would replace it.
        std::FILE* f = std::fopen(target.c_str(), "wb");
        if (!f) {
            reason = ErrnoText();
            return SafeWriteResult::CannotCreate;
        }
        errno = 0;
        reason = write(f);
        if (reason.empty() && std::fflush(f) != 0)
            reason = ErrnoText();
        if (std::fclose(f) != 0 && reason.empty())
            reason = ErrnoText();
        return reason.empty() ? SafeWriteResult::Ok : SafeWriteResult::WriteFailed;
    }

    // Renaming a new file over one the user may not write would bypass its protection: refuse
    // it as opening it would.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        reason = ErrnoText();
        return SafeWriteResult::CannotCreate;
    }
    // A file with further hard links is rewritten in place: a rename would leave the other
    // names with the old content.
    if (exists && st.st_nlink > 1)
        return RewriteInPlace(target, st, write, durable, reason);

    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string pattern = (dir / TemporaryName(dir, target.filename().string())).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        // A folder the user may not write in, holding a file the user may: write it in place.
        if (exists && (errno == EACCES || errno == EPERM))
            return RewriteInPlace(target, st, write, durable, reason);
        reason = ErrnoText();
        return SafeWriteResult::CannotCreate;
    }
    // The new file takes the owner and group of the one it replaces; where the user cannot
    // give it those, the old file is rewritten in place so that they stay.
    struct stat made {};
    if (exists && fstat(fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
        close(fd);
        unlink(name.data());
        return RewriteInPlace(target, st, write, durable, reason);
    }
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    mode_t mode = 0666;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    fchmod(fd, mode);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        reason = ErrnoText();
        close(fd);
        unlink(name.data());
        return SafeWriteResult::CannotCreate;
    }
    errno = 0;
    reason = write(f);
    if (reason.empty() && std::fflush(f) != 0)
        reason = ErrnoText();
    if (reason.empty() && durable && fsync(fileno(f)) != 0)
        reason = ErrnoText();
    if (std::fclose(f) != 0 && reason.empty())
        reason = ErrnoText();
    if (reason.empty() && std::rename(name.data(), target.c_str()) != 0)
        reason = ErrnoText();
    if (!reason.empty()) {
        unlink(name.data());
        return SafeWriteResult::WriteFailed;
    }
    return SafeWriteResult::Ok;
}

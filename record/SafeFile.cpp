#include "record/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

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

    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string pattern = (dir / TemporaryName(dir, target.filename().string())).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        reason = ErrnoText();
        return SafeWriteResult::CannotCreate;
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

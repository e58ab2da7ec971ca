// The safe whole-file write as a user who is not root would meet it: protected files stay
// protected, and what a file is (owner, group, mode, further names) survives a replace.
#include "record/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr gid_t kSecondGroup = 100;  // a further group the unprivileged writer belongs to

struct Outcome {
    SafeWriteResult result = SafeWriteResult::WriteFailed;
    std::string reason;
};

// Writes text, or with failing a part of it and then gives up as a writer that failed would.
SafeWriteResult Write(const std::string& path, const std::string& text, std::string& reason, bool failing = false)
{
    return WriteWholeFile(
        path,
        [&](std::FILE* f) -> std::string {
            const size_t n = failing ? text.size() / 2 : text.size();
            if (std::fwrite(text.data(), 1, n, f) != n)
                return "short";
            return failing ? "disk on fire" : "";
        },
        true, reason);
}

// Writes text to path as an unprivileged user: the tests themselves when they do not run as
// root, else a child that drops to nobody (groups nogroup and 100) for the write.
Outcome WriteAsUser(const std::string& path, const std::string& text, bool failing = false)
{
    Outcome out;
    if (geteuid() != 0) {
        out.result = Write(path, text, out.reason, failing);
        return out;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const gid_t groups[] = {kNoGroup, kSecondGroup};
        if (setgroups(2, groups) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(99);
        std::string reason;
        const SafeWriteResult result = Write(path, text, reason, failing);
        if (::write(pipeFds[1], reason.data(), reason.size()) < 0)
            _exit(98);
        _exit(static_cast<int>(result));
    }
    close(pipeFds[1]);
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.reason.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_LT(WEXITSTATUS(status), 3) << "the child could not drop its privileges";
    out.result = static_cast<SafeWriteResult>(WEXITSTATUS(status));
    return out;
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder belongs to the unprivileged writer, as a user's own folder would.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNoGroup), 0);
        }
        owner = geteuid() == 0 ? kNobody : geteuid();
    }
    // A file of the writer's with the given mode.
    std::string UserFile(const std::string& name, mode_t mode, const std::string& text = "old")
    {
        const std::string path = dir.File(name);
        WriteFileBytes(path, text);
        if (geteuid() == 0) {
            EXPECT_EQ(chown(path.c_str(), kNobody, kNoGroup), 0);
        }
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    CTempDir dir;
    uid_t owner = 0;
};
} // namespace

TEST_F(SafeFileTest, AFileTheUserMayNotWriteIsRefusedAsOpeningItWouldBe)
{
    const std::string path = UserFile("readonly.tvx", 0444);
    const Outcome out = WriteAsUser(path, "new");
    EXPECT_EQ(out.result, SafeWriteResult::CannotCreate);
    EXPECT_EQ(out.reason, std::strerror(EACCES));
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0444u);
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsModeGroupAndFurtherNames)
{
    const std::string path = UserFile("flight.tvx", 0640);
    const std::string other = dir.File("second-name.tvx");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    const std::string lone = UserFile("lone.tvx", 0604);
    // A group the writer belongs to but that is not its own group.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(lone.c_str(), kNobody, kSecondGroup), 0);
    }
    const gid_t group = StatOf(lone).st_gid;

    EXPECT_EQ(WriteAsUser(path, "new content").result, SafeWriteResult::Ok);
    EXPECT_EQ(ReadFileBytes(path), "new content");
    EXPECT_EQ(ReadFileBytes(other), "new content");  // the link was not cut
    EXPECT_EQ(StatOf(path).st_ino, StatOf(other).st_ino);

    EXPECT_EQ(WriteAsUser(lone, "replaced").result, SafeWriteResult::Ok);
    EXPECT_EQ(ReadFileBytes(lone), "replaced");
    const struct stat st = StatOf(lone);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
}

TEST_F(SafeFileTest, AWritableFileInAFolderTheUserMayNotWriteIsRewrittenInPlace)
{
    const std::string path = UserFile("flight.tvx", 0644, std::string(5000, 'o'));
    const ino_t inode = StatOf(path).st_ino;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    EXPECT_EQ(WriteAsUser(path, "shorter").result, SafeWriteResult::Ok);
    EXPECT_EQ(ReadFileBytes(path), "shorter");
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(WriteAsUser(path, std::string(9000, 'n')).result, SafeWriteResult::Ok);
    EXPECT_EQ(ReadFileBytes(path), std::string(9000, 'n'));
    // A writer that fails leaves the file as it was, in place as well.
    const Outcome failed = WriteAsUser(path, std::string(20000, 'x'), true);
    EXPECT_EQ(failed.result, SafeWriteResult::WriteFailed);
    EXPECT_EQ(failed.reason, "disk on fire");
    EXPECT_EQ(ReadFileBytes(path), std::string(9000, 'n'));
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
}

TEST_F(SafeFileTest, RootReplacingAUsersFileLeavesItTheUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to write another user's file";
    const std::string path = UserFile("users.tvx", 0600);
    std::string reason;
    EXPECT_EQ(Write(path, "by root", reason), SafeWriteResult::Ok) << reason;
    EXPECT_EQ(ReadFileBytes(path), "by root");
    EXPECT_EQ(StatOf(path).st_uid, kNobody);
    EXPECT_EQ(StatOf(path).st_gid, kNoGroup);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
}

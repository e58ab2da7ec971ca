#pragma once
// Runs one of the project's programs as a child process, as a user would from a shell, and
// keeps what it wrote.

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

struct ProgramResult {
    int status = -1;      // exit status, -1 when it did not exit normally
    std::string out, err;
};

inline std::string ReadAllFd(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// program: a path; args without the program name. stdin is /dev/null.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workDir = "")
{
    ProgramResult result;
    char outName[] = "/tmp/tvex-out-XXXXXX", errName[] = "/tmp/tvex-err-XXXXXX";
    const int outFd = mkstemp(outName), errFd = mkstemp(errName);
    unlink(outName);
    unlink(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = ReadAllFd(outFd);
    result.err = ReadAllFd(errFd);
    close(outFd);
    close(errFd);
    return result;
}

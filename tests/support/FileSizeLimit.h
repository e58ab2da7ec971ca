#pragma once
// Runs code as on a disk that fills up: files this process writes cannot grow beyond the
// limit (writes past it fail with EFBIG instead of raising SIGXFSZ). The old limit and
// signal handling come back when the call returns.

#include <csignal>
#include <functional>

#include <sys/resource.h>

// False when the limit could not be set (run is not called then).
inline bool WithFileSizeLimit(rlim_t bytes, const std::function<void()>& run)
{
    struct rlimit old {};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return false;
    struct rlimit small = old;
    small.rlim_cur = bytes;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        return false;
    }
    run();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return true;
}

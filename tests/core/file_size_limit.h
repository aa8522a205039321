#pragma once
// A write that stops part way, as on a full disk, made without one: while the limit holds, no file
// of this process may grow beyond it. A write that crosses it writes what fits and the next one
// fails with "File too large". The signal the system sends then is ignored for the limit's life.

#ifndef _WIN32

#include <csignal>
#include <sys/resource.h>

namespace kelvoran::testing {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signal_before_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_before_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signal_before_)(int) = nullptr;
};

} // namespace kelvoran::testing

#endif

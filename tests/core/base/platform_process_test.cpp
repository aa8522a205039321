#include "kelvoran/base/platform_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#ifndef _WIN32
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvoran {
namespace {

TEST(PlatformProcess, OwnProcessRunsAndImpossibleIdsDoNot)
{
    const ProcessId own = current_process_id();
    EXPECT_GT(own, 0);
    EXPECT_TRUE(pid_is_running(own));
    for (const ProcessId pid : {ProcessId(0), ProcessId(-1), ProcessId(-4096),
                                std::numeric_limits<ProcessId>::max(), std::numeric_limits<ProcessId>::min()})
        EXPECT_FALSE(pid_is_running(pid)) << pid;
}

#ifndef _WIN32

TEST(PlatformProcess, ChildRunsUntilItHasExitedAndBeenReaped)
{
    int to_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(to_child[1]);
        char byte = 0;
        // Stays alive until the parent has looked.
        [[maybe_unused]] const auto got = ::read(to_child[0], &byte, 1);
        ::_exit(0);
    }
    ::close(to_child[0]);
    EXPECT_TRUE(pid_is_running(child));

    const char go = 'x';
    ASSERT_EQ(::write(to_child[1], &go, 1), 1);
    ::close(to_child[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(pid_is_running(child));
}

TEST(PlatformProcess, ChildThatExitedButIsNotReapedCountsAsGone)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Wait until it has ended without collecting it.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(::kill(child, 0), 0) << "an ended, uncollected child still answers the null signal";
    EXPECT_FALSE(pid_is_running(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// The start time names one run of a process: it stays the same while the process lives, also when
// the process gives itself a name full of the characters that end the name field, and is gone with
// the process. A later process starts no earlier.
TEST(PlatformProcess, StartTimeBelongsToOneRunOfAProcess)
{
    const std::optional<std::uint64_t> own = process_start_time(current_process_id());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(process_start_time(current_process_id()), own);
    EXPECT_FALSE(process_start_time(0).has_value());
    EXPECT_FALSE(process_start_time(-7).has_value());

    int renamed[2];
    int to_child[2];
    ASSERT_EQ(::pipe(renamed), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(renamed[0]);
        ::close(to_child[1]);
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(to_child[0], &byte, 1);
        ::prctl(PR_SET_NAME, "a) 1 2 ) Z 3", 0, 0, 0);
        [[maybe_unused]] const auto wrote = ::write(renamed[1], "r", 1);
        [[maybe_unused]] const auto again = ::read(to_child[0], &byte, 1);
        ::_exit(0);
    }
    ::close(renamed[1]);
    ::close(to_child[0]);
    const std::optional<std::uint64_t> before = process_start_time(child);
    ASSERT_TRUE(before.has_value());
    EXPECT_GE(*before, *own);
    char byte = 'x';
    ASSERT_EQ(::write(to_child[1], &byte, 1), 1);
    ASSERT_EQ(::read(renamed[0], &byte, 1), 1);
    EXPECT_EQ(process_start_time(child), before);
    EXPECT_TRUE(pid_is_running(child));

    ASSERT_EQ(::write(to_child[1], &byte, 1), 1);
    ::close(to_child[1]);
    ::close(renamed[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(process_start_time(child).has_value());
}

TEST(PlatformProcess, ProcessOfAnotherUserCountsAsRunning)
{
    // Process 1 always exists. A child that gives up root (when it has it) may not signal it, and
    // that refusal must still mean "running"; without root the child is such a user already.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(pid_is_running(1) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

} // namespace
} // namespace kelvoran

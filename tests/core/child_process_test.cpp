// Starting a child: what it gets of ours (descriptors, signals, session),
// and waiting for its end.
#include "velorn/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/test_support.hpp"
#include "velorn/fd_io.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn {
namespace {

using std::chrono::steady_clock;

// Runs `script` with the given descriptors and returns its exit status.
int run_sh(const std::string& script, std::vector<std::pair<int, int>> descriptors = {},
           bool new_session = false) {
    const Result<pid_t> pid =
        spawn_child(ChildSpec{{"sh", "-c", script}, true, std::move(descriptors), new_session});
    EXPECT_TRUE(pid) << (pid ? "" : pid.error());
    if (!pid) return -1;
    const Result<int> status = wait_child(*pid);
    EXPECT_TRUE(status && WIFEXITED(*status));
    return status ? WEXITSTATUS(*status) : -1;
}

TEST(ChildProcess, GetsTheGivenDescriptorsAndNoOtherOfOurs) {
    const test::TempDir dir;
    const std::string out_path = (dir.path() / "out").string();
    const UniqueFd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    // Not close-on-exec: it stays ours all the same.
    const UniqueFd stray(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(out.valid() && stray.valid());
    const std::string script = "echo given >&9; [ -e /proc/self/fd/" + std::to_string(stray.get()) +
                               " ] && exit 1; [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || "
                               "exit 2; [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] || exit 3";
    EXPECT_EQ(run_sh(script, {{9, out.get()}}), 0);
    EXPECT_EQ(test::read_file(out_path), "given\n");
}

TEST(ChildProcess, EverySignalAtItsDefaultAndNoneBlocked) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipe_before {
    }, term_before{};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &pipe_before), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &term_before), 0);
    sigset_t blocked, mask_before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &mask_before), 0);
    // The status lines the kernel keeps of the program itself.
    const test::TempDir dir;
    const std::string status_path = (dir.path() / "status").string();
    const UniqueFd out(::open(status_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    const Result<pid_t> pid =
        spawn_child(ChildSpec{{"cat", "/proc/self/status"}, true, {{STDOUT_FILENO, out.get()}}});
    const bool ended = pid && wait_child(*pid);
    ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    ::sigaction(SIGTERM, &term_before, nullptr);
    ::sigaction(SIGPIPE, &pipe_before, nullptr);
    ASSERT_TRUE(ended);
    const std::string status = test::read_file(status_path);
    const auto mask = [&status](const std::string& name) {
        const std::size_t at = status.find("\n" + name + ":\t");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(status.substr(at + name.size() + 3, 16), nullptr, 16);
    };
    const auto bit = [](int signal_number) { return 1ull << (signal_number - 1); };
    EXPECT_EQ(mask("SigIgn") & (bit(SIGPIPE) | bit(SIGTERM)), 0u);
    EXPECT_EQ(mask("SigBlk"), 0u);
}

TEST(ChildProcess, ASessionOfItsOwnOnlyWhenAsked) {
    // The shell's session id is its own process id exactly in a new session.
    const std::string leads = "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ ]";
    EXPECT_EQ(run_sh(leads, {}, true), 0);
    EXPECT_NE(run_sh(leads, {}, false), 0);
}

TEST(ChildProcess, AProgramThatIsNotThereIsAFailureText) {
    const Result<pid_t> pid = spawn_child(ChildSpec{{"/nonexistent/velorn-program"}});
    ASSERT_FALSE(pid);
    EXPECT_EQ(pid.error(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, WaitsForTheStatusAndWatchesTheDeadline) {
    EXPECT_EQ(run_sh("exit 7"), 7);
    const Result<pid_t> sleeper = spawn_child(ChildSpec{{"sleep", "30"}, true});
    ASSERT_TRUE(sleeper);
    EXPECT_FALSE(ends_by(*sleeper, steady_clock::now() + std::chrono::milliseconds(50)));
    ::kill(*sleeper, SIGKILL);
    EXPECT_TRUE(ends_by(*sleeper, steady_clock::now() + std::chrono::seconds(10)));
    const Result<int> status = wait_child(*sleeper);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(wait_child(*sleeper));  // reaped once only
}

TEST(FdIo, WritesEverythingToAPipeAndAGoneSocketIsATextNotASignal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const UniqueFd read_end(fds[0]), write_end(fds[1]);
    ASSERT_TRUE(write_all(write_end.get(), "through a pipe"));
    char got[32] = {};
    EXPECT_EQ(::read(read_end.get(), got, sizeof got), 14);
    EXPECT_STREQ(got, "through a pipe");

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const UniqueFd ours(fds[0]);
    ::close(fds[1]);
    // SIGPIPE at its default: a write() to the socket would end the test.
    const Result<void> sent = write_all(ours.get(), "to nobody");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace velorn

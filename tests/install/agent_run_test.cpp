// The panel's own polkit agent around the pkexec run: started from the
// AppImage before pkexec with the panel's pid and its readiness pipe, waited
// for no longer than its limit, and gone, reaped, before the outcome shows.
// Stand-in agents and pkexecs record what they see.
#include "install/agent_run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "install/install_fixture.hpp"
#include "install/privileged_run.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;
using test::FakeAppImage;
using test::message_of;
using test::read_file;
using test::ScopedEnv;

// Records its arguments, its descriptors and its pid beside itself, then
// does what the case asks. Its signals are read by the shell itself: a
// command it started could read them while the shell, around the start,
// has every signal blocked.
std::string stand_in_agent(const std::string& behaviour) {
    return R"sh(here=$(dirname "$0")
printf '%s\n' "$@" > "$here/agent.args"
for fd in 3 4 5 6 7 8 9 100; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > "$here/agent.fds"
streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
echo "$streams" > "$here/agent.streams"
while IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) echo "$line";; esac; done \
    < /proc/$$/status > "$here/agent.signals"
echo $$ > "$here/agent.pid"
)sh" + behaviour;
}

// Says whether the agent was still running when pkexec ran (one that left
// by itself waits, unreaped, until the run's end).
std::string pkexec_seeing_agent(const FakeAppImage& app) {
    const std::string pid_file = (app.agent().parent_path() / "agent.pid").string();
    return "status=/proc/$(cat '" + pid_file + "')/status\n" +
           R"sh(if [ -f "$status" ] && ! grep -q '^State:.*zombie' "$status"; then seen=with; else seen=without; fi
echo $seen > "$(dirname "$0")/seen"
echo $$ > "$(dirname "$0")/pkexec.pid"
exit 126)sh";
}

bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(PolkitAgent, FoundOnlyInAnAbsoluteValidAppDir) {
    EXPECT_EQ(agent_path(std::string("/tmp/.mount_Velorn1")),
              fs::path("/tmp/.mount_Velorn1/usr/bin/velorn-polkit-agent"));
    EXPECT_EQ(agent_path(std::nullopt), std::nullopt);
    EXPECT_EQ(agent_path(std::string("relative/appdir")), std::nullopt);
    EXPECT_EQ(agent_path(std::string("")), std::nullopt);
    EXPECT_EQ(agent_path(std::string("/bad\xff")), std::nullopt);
}

// The panel's program is the agent when started by the agent's file name,
// and only then.
TEST(PolkitAgent, CalledAsAgentByItsFileNameAlone) {
    const std::pair<const char*, bool> cases[] = {
        {"velorn-polkit-agent", true},
        {"/tmp/.mount_Velorn1/usr/bin/velorn-polkit-agent", true},
        {"velorn", false},
        {"/tmp/.mount_Velorn1/usr/bin/velorn", false},
        {"/tmp/velorn-polkit-agent/velorn", false},
        {"velorn-polkit-agent2", false},
        {"/usr/bin/velorn-polkit-agent/", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& [argv0, expected] : cases)
        EXPECT_EQ(called_as_agent(argv0), expected) << (argv0 ? argv0 : "(null)");
}

// However the agent behaves, pkexec runs and its outcome is what shows; the
// agent is there while pkexec runs unless it left by itself, and gone after.
TEST(PolkitAgent, AroundPkexecWhateverItDoes) {
    struct Case {
        const char* name;
        std::string agent;
        const char* seen;  // whether pkexec ran beside a live agent
        std::chrono::milliseconds at_least{0};
        bool told = false;  // records what the panel said on descriptor 4
    };
    const Case cases[] = {
        {"registers and waits to be ended", "printf R >&3; exec sleep 30", "with"},
        // Learns which pkexec to answer once it runs, and the socket ends.
        {"registers and hears of pkexec", "printf R >&3; cat <&4 >\"$here/told\"; exec sleep 30",
         "with", std::chrono::milliseconds(0), true},
        {"gives up and leaves", "printf G >&3", "without"},
        {"leaves without a word", "exit 1", "without"},
        // Never answers and ignores SIGTERM: pkexec runs after the limit,
        // and the agent is killed.
        {"hangs", "trap '' TERM; while :; do sleep 1; done", "with", agent_ready_limit},
    };
    // A descriptor without close-on-exec, as another part of the panel might
    // hold one.
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int leaked = ::fcntl(null_fd, F_DUPFD, 100);
    ::close(null_fd);
    ASSERT_EQ(leaked, 100);
    // A panel started with SIGTERM ignored and a signal blocked: the agent
    // has neither, or it would outlive the panel.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction inherited {};
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &inherited), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t inherited_mask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &inherited_mask), 0);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const FakeAppImage app;
        app.set_agent(stand_in_agent(row.agent));
        app.add_program("pkexec", pkexec_seeing_agent(app));
        const ScopedEnv path("PATH", app.bin().string());

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(message_of(install_service_with(app.inputs())),
                  "Установка отменена в системном окне авторизации");
        EXPECT_GE(std::chrono::steady_clock::now() - start, row.at_least);
        EXPECT_EQ(read_file(app.bin() / "seen"), std::string(row.seen) + "\n");

        const fs::path here = app.agent().parent_path();
        EXPECT_EQ(read_file(here / "agent.args"), std::to_string(::getpid()) + "\n");
        // Of the panel's descriptors, the readiness pipe and the socket
        // that names pkexec alone.
        EXPECT_EQ(read_file(here / "agent.fds"), "3\n4\n");
        const std::string signals = read_file(here / "agent.signals");
        EXPECT_EQ(signals.substr(0, 25), "SigBlk:\t0000000000000000\n");
        const std::uint64_t ignored =
            std::stoull(signals.substr(signals.find("SigIgn:") + 7), nullptr, 16);
        EXPECT_EQ(ignored >> (SIGTERM - 1) & 1, 0u) << signals;
        if (row.told) {
            EXPECT_EQ(read_file(here / "told"),
                      std::to_string(std::stoi(read_file(app.bin() / "pkexec.pid"))));
        }
        EXPECT_EQ(read_file(here / "agent.streams"), "/dev/null\n/dev/null\n/dev/null\n");
        const pid_t agent = std::stoi(read_file(here / "agent.pid"));
        EXPECT_FALSE(process_exists(agent)) << "the agent outlived the run";
        EXPECT_TRUE(app.leftovers().empty());
    }
    ::pthread_sigmask(SIG_SETMASK, &inherited_mask, nullptr);
    ::sigaction(SIGTERM, &inherited, nullptr);
    ::close(leaked);
}

TEST(PolkitAgent, WithoutOneInTheAppImagePkexecRunsAsBefore) {
    const FakeAppImage app;
    app.add_program("pkexec", "exit 127");
    const ScopedEnv path("PATH", app.bin().string());
    EXPECT_EQ(message_of(install_service_with(app.inputs())),
              "SteamOS не разрешила установку. Проверьте системный пароль пользователя deck.");
    EXPECT_FALSE(fs::exists(app.agent()));
}

}  // namespace
}  // namespace velorn

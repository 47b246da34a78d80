#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "install/components.hpp"
#include "install/install_fixture.hpp"
#include "install/privileged_run.hpp"
#include "install/process_run.hpp"
#include "velorn/signal_policy.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;
using test::FakeAppImage;
using test::message_of;
using test::read_file;
using test::ScopedEnv;

// The stand-in pkexec records how it was called and what it found beside the
// staged installer, then does what the case asks.
std::string fake_pkexec(const std::string& behaviour) {
    // $0 lies in bin() and $1 is the staged installer, so the records go beside the fake and the
    // listing covers the staging folder. Recording comes first because the behaviour may exec or
    // exit, and because the folder is gone once the run ends.
    return R"sh(here=$(dirname "$0")
printf '%s\n' "$@" > "$here/args"
for f in "$(dirname "$1")"/*; do stat -c '%n %a' "$f"; done > "$here/modes"
)sh" + behaviour;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void expect_called_as_documented(const FakeAppImage& app) {
    const std::vector<std::string> args = lines_of(read_file(app.bin() / "args"));
    ASSERT_EQ(args.size(), 4u);
    const fs::path installer = args[0];
    EXPECT_EQ(installer.parent_path().parent_path(), app.tmp());
    EXPECT_EQ(installer.filename(), "velorn-install");
    EXPECT_EQ(args[1], "install");
    EXPECT_EQ(args[2], "--uid");
    EXPECT_EQ(args[3], std::to_string(::getuid()));

    std::vector<std::string> expected_modes;
    for (const Component& component : service_components) {
        expected_modes.push_back((installer.parent_path() / component.name).string() + " " +
                                 (component.mode == 0700 ? "700" : "600"));
    }
    std::vector<std::string> modes = lines_of(read_file(app.bin() / "modes"));
    std::sort(expected_modes.begin(), expected_modes.end());
    std::sort(modes.begin(), modes.end());
    EXPECT_EQ(modes, expected_modes);
}

// The installer's script matters only when the pkexec behaviour runs it; a row that exits with 126
// or 127 by itself never gets there. No message means success.
struct RunCase {
    const char* name;
    std::string pkexec;     // what the fake pkexec does after recording
    std::string installer;  // what the staged installer does when run
    std::optional<std::string> message;
};

const std::string runs_installer = R"sh(exec "$@")sh";
const std::string failed_prefix = "Установка службы: ";
const std::string unknown_failure = "Установка службы завершилась неизвестной ошибкой";

TEST(InstallerRun, OutcomeOfEachEnding) {
    const std::vector<RunCase> cases = {
        {"installer succeeds", runs_installer, "exit 0", std::nullopt},
        {"dialog dismissed", "exit 126", "", "Установка отменена в системном окне авторизации"},
        {"authorisation refused", "exit 127", "",
         "SteamOS не разрешила установку. Проверьте системный пароль пользователя deck."},
        {"installer's own 126 reads the same", runs_installer, "exit 126",
         "Установка отменена в системном окне авторизации"},
        {"reason on stderr", runs_installer, "echo 'служба не запустилась' >&2; exit 1",
         failed_prefix + "служба не запустилась"},
        {"blank stderr, reason on stdout", runs_installer,
         R"sh(printf '  \n\n' >&2; echo 'нет места на диске'; exit 2)sh",
         failed_prefix + "нет места на диске"},
        {"only whitespace and controls", runs_installer,
         R"sh(printf ' \t\r\n\033\177' >&2; printf '\n\000\r'; exit 1)sh", unknown_failure},
        {"2000 characters", runs_installer, R"sh(head -c 2000 /dev/zero | tr '\0' x >&2; exit 1)sh",
         failed_prefix + std::string(500, 'x')},
        {"invalid UTF-8", runs_installer, R"sh(printf 'bad \377\376 end' >&2; exit 1)sh",
         failed_prefix + "bad \uFFFD\uFFFD end"},
        {"colour sequences", runs_installer,
         R"sh(printf '\033[1;31mОшибка\033[0m\n' >&2; exit 1)sh",
         failed_prefix + "[1;31mОшибка[0m"},
        {"killed by a signal after a word", runs_installer, "echo 'прерван' >&2; kill -KILL $$",
         failed_prefix + "прерван"},
        {"killed silently", runs_installer, "kill -TERM $$", unknown_failure},
        // Alternating megabytes on both pipes stall a reader that waits on one.
        {"megabytes on both pipes", runs_installer,
         R"sh(head -c 3000000 /dev/zero | tr '\0' o
head -c 3000000 /dev/zero | tr '\0' e >&2
head -c 3000000 /dev/zero | tr '\0' o
exit 1)sh",
         failed_prefix + std::string(500, 'e')},
    };
    for (const RunCase& row : cases) {
        SCOPED_TRACE(row.name);
        const FakeAppImage app;
        app.add_program("pkexec", fake_pkexec(row.pkexec));
        app.set_installer(row.installer);
        const ScopedEnv path("PATH", app.bin().string());
        EXPECT_EQ(message_of(install_service_with(app.inputs())), row.message);
        expect_called_as_documented(app);
        EXPECT_TRUE(app.leftovers().empty());
    }
}

// A parent may start the panel with SIGCHLD ignored, which survives exec and
// makes every wait fail. Such a failure is never read as success, and the
// reset done at start gives each ending its own outcome again.
TEST(InstallerRun, StartedWithSigchldIgnored) {
    struct Case {
        const char* name;
        std::string pkexec;
        std::string installer;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"installer succeeds", runs_installer, "exit 0", std::nullopt},
        {"dialog dismissed", "exit 126", "", "Установка отменена в системном окне авторизации"},
        {"installer fails", runs_installer, "echo 'нет места' >&2; exit 3",
         failed_prefix + "нет места"},
    };
    struct sigaction inherited {};
    ::sigaction(SIGCHLD, nullptr, &inherited);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const FakeAppImage app;
        app.add_program("pkexec", fake_pkexec(row.pkexec));
        app.set_installer(row.installer);
        const ScopedEnv path("PATH", app.bin().string());

        ::signal(SIGCHLD, SIG_IGN);
        EXPECT_EQ(message_of(install_service_with(app.inputs())),
                  failed_prefix + "No child processes (os error 10)");
        take_program_signals();
        EXPECT_EQ(message_of(install_service_with(app.inputs())), row.message);
        EXPECT_TRUE(app.leftovers().empty());
    }
    ::sigaction(SIGCHLD, &inherited, nullptr);
}

TEST(InstallerRun, WithoutPkexecTheStagingIsRemovedToo) {
    const FakeAppImage app;
    const ScopedEnv path("PATH", app.bin().string());
    EXPECT_EQ(message_of(install_service_with(app.inputs())),
              "Не удалось открыть системную авторизацию: No such file or directory (os error 2). "
              "Убедитесь, что pkexec установлен.");
    EXPECT_TRUE(app.leftovers().empty());
}

TEST(InstallerRun, StagingFailureRunsNothing) {
    const FakeAppImage app;
    app.add_program("pkexec", fake_pkexec("exit 0"));
    fs::remove(app.library() / "xray");
    const ScopedEnv path("PATH", app.bin().string());
    EXPECT_EQ(message_of(install_service_with(app.inputs())),
              "В AppImage отсутствует компонент xray");
    EXPECT_FALSE(fs::exists(app.bin() / "args"));
}

// The child must be able to write everything and end, while the panel keeps
// only the start of each stream.
TEST(ProcessRun, DrainsBothOutputsToTheEndAndKeepsTheirStart) {
    const Result<ProcessResult> run =
        run_captured({"sh", "-c",
                      "printf out; head -c 5000000 /dev/zero; printf err >&2; head -c 4000000 "
                      "/dev/zero >&2; exit 3"});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out.size(), captured_bytes);
    EXPECT_EQ(run->err.size(), captured_bytes);
    EXPECT_EQ(run->out.substr(0, 3), "out");
    EXPECT_EQ(run->err.substr(0, 3), "err");
    EXPECT_TRUE(WIFEXITED(run->wait_status));
    EXPECT_EQ(WEXITSTATUS(run->wait_status), 3);
}

TEST(ProcessRun, ChildGetsNothingButItsThreeStreams) {
    // A descriptor without close-on-exec, as another part of the program
    // might hold one.
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // F_DUPFD takes the lowest free number from 100 up and clears close-on-exec on the copy, so
    // this descriptor would survive a plain exec. The high number keeps it clear of those the
    // child opens for itself.
    const int leaked = ::fcntl(null_fd, F_DUPFD, 100);
    ::close(null_fd);
    ASSERT_GE(leaked, 100);
    // $$ is the shell's own pid, so the script inspects its own descriptors. It prints three
    // lines: whether the leaked number is open, where stdin points, and "eof" because reading
    // /dev/null ends at once.
    const std::string script = "[ -e /proc/$$/fd/" + std::to_string(leaked) +
                               " ] && echo leaked || echo closed; readlink /proc/$$/fd/0; "
                               "read line || echo eof";
    const Result<ProcessResult> run = run_captured({"sh", "-c", script});
    ::close(leaked);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->out, "closed\n/dev/null\neof\n");
}

}  // namespace
}  // namespace velorn

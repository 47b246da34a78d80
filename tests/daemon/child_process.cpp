/*
 * Starts a built tool with empty input and its two outputs going to files, and reads those files
 * back once the child has ended. The waiting is done in stop(), which the destructor also uses,
 * with SIGKILL, for a child not yet reaped. run_tool passes signal 0 and so lets the tool finish
 * by itself.
 */
#include "daemon/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "support/test_support.hpp"

extern char** environ;

namespace velorn::test {

Child::Child(std::vector<std::string> argv, const std::filesystem::path& output_dir,
             const std::string& label)
    : out_(output_dir / (label + ".out")), err_(output_dir / (label + ".err")) {
    argv[0] = (bin_dir() / argv[0]).string();
    // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn; the
    // list has to end with a null.
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    if (pid_ > 0) stop(SIGKILL);
}

Finished Child::stop(int signal) {
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped, so the destructor does not signal a process id that the system
    // may have reused.
    pid_ = -1;
    return Finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_), read_file(err_)};
}

Finished run_tool(std::vector<std::string> argv, const std::filesystem::path& output_dir) {
    // Gives each run its own label, so output files in a shared folder do not overwrite each
    // other.
    static std::atomic<int> runs{0};
    return Child(std::move(argv), output_dir, "run" + std::to_string(runs++)).stop(0);
}

}  // namespace velorn::test

#include "daemon/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "support/test_support.hpp"
#include "velorn/child_process.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn::test {

Child::Child(std::vector<std::string> argv, const std::filesystem::path& output_dir,
             const std::string& label)
    : out_(output_dir / (label + ".out")), err_(output_dir / (label + ".err")) {
    argv[0] = (bin_dir() / argv[0]).string();
    const UniqueFd out(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const UniqueFd err(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid() || !err.valid())
        throw std::runtime_error("cannot open the output of " + label);
    const Result<pid_t> pid = spawn_child(
        ChildSpec{argv, false, {{STDOUT_FILENO, out.get()}, {STDERR_FILENO, err.get()}}});
    if (!pid) throw std::runtime_error("cannot start " + argv[0] + ": " + pid.error());
    pid_ = *pid;
}

Child::~Child() {
    if (pid_ > 0) stop(SIGKILL);
}

Finished Child::stop(int signal) {
    if (signal != 0) ::kill(pid_, signal);
    const Result<int> ended = wait_child(pid_);
    const int status = ended ? *ended : 0;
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

#include "velorn/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "velorn/clock.hpp"
#include "velorn/fd_io.hpp"
#include "velorn/signal_policy.hpp"
#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

extern char** environ;

namespace velorn {
namespace {

bool given_as(const ChildSpec& wanted, int child_fd) {
    return std::any_of(wanted.descriptors.begin(), wanted.descriptors.end(),
                       [child_fd](const auto& pair) { return pair.first == child_fd; });
}

// File actions and attributes of the child, freed on every path.
class SpawnSetup {
  public:
    explicit SpawnSetup(const ChildSpec& wanted) {
        posix_spawn_file_actions_init(&actions_);
        int highest = STDERR_FILENO;
        for (const auto& [child_fd, our_fd] : wanted.descriptors) {
            posix_spawn_file_actions_adddup2(&actions_, our_fd, child_fd);
            highest = std::max(highest, child_fd);
        }
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (!given_as(wanted, stream))
                posix_spawn_file_actions_addopen(&actions_, stream, "/dev/null",
                                                 stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
        // Whatever else we have open (sockets of workers, say) stays ours,
        // marked close-on-exec or not: below the highest descriptor given
        // too, where a descriptor not open is passed over.
        for (int fd = STDERR_FILENO + 1; fd < highest; ++fd) {
            if (!given_as(wanted, fd)) posix_spawn_file_actions_addclose(&actions_, fd);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions_, highest + 1);

        posix_spawnattr_init(&attributes_);
        give_child_default_signals(attributes_);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (wanted.new_session) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes_, flags);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

Result<pid_t> spawn_child(const ChildSpec& wanted) {
    if (wanted.argv.empty()) return fail(system_error_text(EINVAL));
    std::vector<char*> args;
    for (const std::string& arg : wanted.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const SpawnSetup setup(wanted);
    pid_t pid = 0;
    const auto start = wanted.search_path ? ::posix_spawnp : ::posix_spawn;
    const int error_number =
        start(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ);
    if (error_number != 0) return fail(system_error_text(error_number));
    return pid;
}

Result<int> wait_child(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

bool ends_by(pid_t pid, Clock::time_point deadline) {
    // glibc 2.36's own declaration of pidfd_open lacks C linkage in C++.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return process.valid() && wait_for_events(process.get(), POLLIN, deadline);
}

}  // namespace velorn

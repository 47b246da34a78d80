// Running the built tools as child processes, with their output in files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velorn::test {

struct Finished {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// A running child; killed and reaped if still running when the owner goes.
class Child {
  public:
    // argv[0] names a program in the build's bin folder; stdout and stderr go
    // to files in `output_dir` named after `label`.
    Child(std::vector<std::string> argv, const std::filesystem::path& output_dir,
          const std::string& label);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Sends `signal` (0: none) and waits for the child to end.
    Finished stop(int signal);

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_, err_;
};

// Runs a tool to its end.
Finished run_tool(std::vector<std::string> argv, const std::filesystem::path& output_dir);

}  // namespace velorn::test

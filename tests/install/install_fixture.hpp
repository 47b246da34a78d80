// A throw-away AppImage folder with the six components, a temporary folder
// for staging, and a folder for programs the test puts first on PATH.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/staging.hpp"
#include "support/test_support.hpp"
#include "velorn/result.hpp"

namespace velorn::test {

class FakeAppImage {
  public:
    FakeAppImage();

    std::filesystem::path appdir() const { return root_.path() / "appdir"; }
    std::filesystem::path library() const { return appdir() / "usr/lib/velorn"; }
    std::filesystem::path tmp() const { return root_.path() / "tmp"; }
    std::filesystem::path bin() const { return root_.path() / "bin"; }

    // Inputs as the panel would take them, pointed at this AppImage and tmp().
    StagingInputs inputs() const;

    // Makes library()/velorn-install a shell script running `body`.
    void set_installer(const std::string& body) const;

    // Where the panel looks for its polkit agent in this AppImage.
    std::filesystem::path agent() const { return appdir() / "usr/bin/velorn-polkit-agent"; }
    // Makes agent() a shell script running `body`.
    void set_agent(const std::string& body) const;

    // Writes bin()/`name` as an executable shell script running `body`.
    void add_program(const std::string& name, const std::string& body) const;

    // What is left in tmp().
    std::vector<std::string> leftovers() const;

  private:
    TempDir root_;
};

// Sets an environment variable for the life of the object, then puts back
// what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

mode_t mode_of(const std::filesystem::path& path);

// The message an install outcome shows, or nothing for a success.
inline std::optional<std::string> message_of(const Result<void>& outcome) {
    if (outcome) return std::nullopt;
    return outcome.error();
}

}  // namespace velorn::test

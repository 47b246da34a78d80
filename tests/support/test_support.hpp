// Small helpers shared by the test programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velorn::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The shared test data folder, or nothing (with a notice on stderr) when the
// checkout has none beside it.
std::optional<std::filesystem::path> shared_testdata();

// Folder of the built programs (build/bin).
std::filesystem::path bin_dir();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace velorn::test

#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace velorn::test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "velorn-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// ctest passes these in the environment; a test program run by hand falls
// back on where the build put things.
std::filesystem::path env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    return value && *value ? value : fallback;
}

}  // namespace

std::optional<std::filesystem::path> shared_testdata() {
    const std::filesystem::path dir = env_or("VELORN_TESTDATA", VELORN_TESTDATA_DEFAULT);
    if (std::filesystem::is_directory(dir)) return dir;
    std::cerr << "notice: no shared test data beside this checkout; skipping\n";
    return std::nullopt;
}

std::filesystem::path bin_dir() {
    return env_or("VELORN_BIN", VELORN_BIN_DEFAULT);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace velorn::test

#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace velorn::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velorn-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::filesystem::path> shared_testdata() {
    const char* dir = std::getenv("VELORN_TESTDATA");
    if (dir && std::filesystem::is_directory(dir)) return std::filesystem::path(dir);
    std::cerr << "notice: no shared test data beside this checkout; skipping\n";
    return std::nullopt;
}

std::filesystem::path bin_dir() {
    const char* dir = std::getenv("VELORN_BIN");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("build/bin");
}

std::string read_file(const std::filesystem::path& path) {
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

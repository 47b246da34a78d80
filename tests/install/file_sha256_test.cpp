#include "install/file_sha256.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support/test_support.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;

std::string hex(const Sha256Digest& digest) {
    std::string text;
    for (const unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(FileSha256, DigestsAndFailures) {
    const test::TempDir dir;
    test::write_file(dir.path() / "empty", "");
    test::write_file(dir.path() / "abc", "abc");
    // Spans many reads of the fixed buffer, with a partial one at the end.
    test::write_file(dir.path() / "million", std::string(1'000'000, 'a'));
    // Swapped in for a component after its copy: read, a fifo would block
    // for ever and a link would lead elsewhere.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "abc", dir.path() / "link");
    struct Case {
        const char* file;
        std::string expected;  // digest in hex, or the failure text
    };
    const Case cases[] = {
        {"empty", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"million", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"missing", "No such file or directory (os error 2)"},
        {".", "Is a directory (os error 21)"},
        {"fifo", "Invalid argument (os error 22)"},
        {"link", "Too many levels of symbolic links (os error 40)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        const Result<Sha256Digest> digest = file_sha256(dir.path() / row.file);
        EXPECT_EQ(digest ? hex(*digest) : digest.error(), row.expected);
    }
}

}  // namespace
}  // namespace velorn

#include "install/file_sha256.hpp"

#include <gtest/gtest.h>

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
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        const Result<Sha256Digest> digest = file_sha256(dir.path() / row.file);
        EXPECT_EQ(digest ? hex(*digest) : digest.error(), row.expected);
    }
}

}  // namespace
}  // namespace velorn

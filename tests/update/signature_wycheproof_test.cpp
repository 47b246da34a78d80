// The published ECDSA P-256 / SHA-256 test vectors, read from the shared test
// data: every valid signature must verify and every invalid one be refused,
// whether by the DER check or by the verification.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "update/signature.hpp"
#include "velorn/json_reader.hpp"

namespace velorn {
namespace {

struct Vector {
    std::uint64_t id = 0;
    std::string message;
    std::string signature;
    std::string result;
};

struct Group {
    std::string public_key_pem;
    std::vector<Vector> vectors;
};

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The test functions below fail the test on any fault of the file itself.
#define READ(into, call)                        \
    do {                                        \
        auto read = (call);                     \
        ASSERT_TRUE(read.ok()) << read.error(); \
        into = std::move(*read);                \
    } while (false)
#define EXPECT_READ(call)                       \
    do {                                        \
        auto read = (call);                     \
        ASSERT_TRUE(read.ok()) << read.error(); \
    } while (false)

void read_vector(json::Reader& reader, Vector& vector) {
    EXPECT_READ(reader.begin_object());
    while (true) {
        std::optional<std::string_view> key;
        READ(key, reader.next_key());
        if (!key) return;
        if (*key == "tcId") {
            READ(vector.id, reader.read_u64());
        } else if (*key == "msg") {
            READ(vector.message, reader.read_string());
            vector.message = from_hex(vector.message);
        } else if (*key == "sig") {
            READ(vector.signature, reader.read_string());
            vector.signature = from_hex(vector.signature);
        } else if (*key == "result") {
            READ(vector.result, reader.read_string());
        }
    }
}

void read_group(json::Reader& reader, Group& group) {
    EXPECT_READ(reader.begin_object());
    while (true) {
        std::optional<std::string_view> key;
        READ(key, reader.next_key());
        if (!key) return;
        if (*key == "publicKeyPem") {
            READ(group.public_key_pem, reader.read_string());
        } else if (*key == "tests") {
            EXPECT_READ(reader.begin_array());
            for (bool more = true;;) {
                READ(more, reader.next_element());
                if (!more) break;
                group.vectors.emplace_back();
                read_vector(reader, group.vectors.back());
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

void read_groups(const std::string& text, std::vector<Group>& groups, std::uint64_t& count) {
    json::Reader reader(text);
    EXPECT_READ(reader.begin_object());
    while (true) {
        std::optional<std::string_view> key;
        READ(key, reader.next_key());
        if (!key) break;
        if (*key == "numberOfTests") {
            READ(count, reader.read_u64());
            continue;
        }
        if (*key != "testGroups") continue;
        EXPECT_READ(reader.begin_array());
        for (bool more = true;;) {
            READ(more, reader.next_element());
            if (!more) break;
            groups.emplace_back();
            read_group(reader, groups.back());
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_READ(reader.finish());
}

bool accepted(const PublicKey& key, const Vector& vector) {
    const auto signature = der_signature(vector.signature);
    return signature.ok() && verify_signature(key, *signature, vector.message).ok();
}

TEST(SignatureWycheproof, ValidVerifyAndInvalidAreRefused) {
    const auto testdata = test::shared_testdata();
    if (!testdata) GTEST_SKIP() << "no shared test data";
    const auto path = *testdata / "wycheproof" / "ecdsa_secp256r1_sha256_test.json";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;

    std::vector<Group> groups;
    std::uint64_t count = 0;
    read_groups(test::read_file(path), groups, count);
    ASSERT_FALSE(HasFatalFailure());

    std::size_t read = 0, valid = 0, invalid = 0;
    for (const auto& group : groups) {
        const auto key = update_public_key(group.public_key_pem);
        ASSERT_TRUE(key.ok()) << key.error();
        for (const auto& vector : group.vectors) {
            ++read;
            if (vector.result == "valid") {
                EXPECT_TRUE(accepted(*key, vector)) << "tcId " << vector.id;
                ++valid;
            } else if (vector.result == "invalid") {
                EXPECT_FALSE(accepted(*key, vector)) << "tcId " << vector.id;
                ++invalid;
            }
        }
    }
    // The file's own count, so a reader that stopped early cannot pass.
    EXPECT_EQ(read, count);
    EXPECT_GT(valid, 0u);
    EXPECT_GT(invalid, 0u);
}

}  // namespace
}  // namespace velorn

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
    // Used only in failure messages, to find the vector in the data file.
    std::uint64_t id = 0;
    std::string message;
    std::string signature;
    std::string result;
};

struct Group {
    std::string public_key_pem;
    std::vector<Vector> vectors;
};

// Takes two digits at a time, so "30ff" gives two bytes. A last digit without a partner is
// ignored, and std::stoi throws where a pair does not begin with a hexadecimal digit.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Moves the value out on success and leaves `into` as it was on failure, so a member handler can
// read and report in a single return.
template <class T>
Result<void> read_into(Result<T> read, T& into) {
    if (!read) return Failure{read.error()};
    into = std::move(*read);
    return {};
}

Result<void> read_hex_into(json::Reader& reader, std::string& into) {
    auto read = read_into(reader.read_string(), into);
    // Runs after a failed read too. `into` is still empty then, as each vector is newly created,
    // so nothing is decoded and the error is returned unchanged.
    into = from_hex(into);
    return read;
}

// Hands each key of the next object to `on_member`, which may read its value;
// a value left unread is skipped.
template <class OnMember>
Result<void> each_member(json::Reader& reader, OnMember on_member) {
    if (auto opened = reader.begin_object(); !opened) return opened;
    while (true) {
        // There are three outcomes: an error, a result without a key at the end of the object, and
        // a key. The first dereference opens the result and the second the key itself, which is
        // copied into a string for the handler.
        auto key = reader.next_key();
        if (!key) return Failure{key.error()};
        if (!*key) return {};
        if (auto read = on_member(std::string(**key)); !read) return read;
    }
}

// Reads every element of the next array with `on_element`.
template <class OnElement>
Result<void> each_element(json::Reader& reader, OnElement on_element) {
    if (auto opened = reader.begin_array(); !opened) return opened;
    while (true) {
        // The same pattern as for members: the outer test catches a reading error, the inner one
        // the end of the array.
        auto more = reader.next_element();
        if (!more) return Failure{more.error()};
        if (!*more) return {};
        if (auto read = on_element(); !read) return read;
    }
}

Result<void> read_vector(json::Reader& reader, Vector& vector) {
    return each_member(reader, [&](const std::string& key) -> Result<void> {
        if (key == "tcId") return read_into(reader.read_u64(), vector.id);
        if (key == "msg") return read_hex_into(reader, vector.message);
        if (key == "sig") return read_hex_into(reader, vector.signature);
        if (key == "result") return read_into(reader.read_string(), vector.result);
        return {};
    });
}

Result<void> read_group(json::Reader& reader, Group& group) {
    return each_member(reader, [&](const std::string& key) -> Result<void> {
        if (key == "publicKeyPem") return read_into(reader.read_string(), group.public_key_pem);
        if (key != "tests") return {};
        // emplace_back returns a reference to the new element, which a later emplace_back may
        // invalidate. Each vector is read completely before the next is added, so the reference is
        // not used after that.
        return each_element(reader,
                            [&] { return read_vector(reader, group.vectors.emplace_back()); });
    });
}

struct VectorFile {
    std::uint64_t count = 0;  // the file's own count of vectors
    std::vector<Group> groups;
};

Result<VectorFile> read_vector_file(const std::string& text) {
    json::Reader reader(text);
    VectorFile file;
    auto read = each_member(reader, [&](const std::string& key) -> Result<void> {
        if (key == "numberOfTests") return read_into(reader.read_u64(), file.count);
        if (key != "testGroups") return {};
        return each_element(reader, [&] { return read_group(reader, file.groups.emplace_back()); });
    });
    // Finishing the reader makes sense only after the members were read without error; otherwise
    // the first error is kept and returned.
    if (read) read = reader.finish();
    if (!read) return Failure{read.error()};
    return file;
}

// The order matters: the signature may be dereferenced only once the DER check has passed. A
// refusal by either step gives false.
bool accepted(const PublicKey& key, const Vector& vector) {
    const auto signature = der_signature(vector.signature);
    return signature.ok() && verify_signature(key, *signature, vector.message).ok();
}

TEST(SignatureWycheproof, ValidVerifyAndInvalidAreRefused) {
    const auto testdata = test::shared_testdata();
    // Missing data skips the test, whereas a file that is there but cannot be read as expected
    // fails it.
    if (!testdata) GTEST_SKIP() << "no shared test data";
    const auto path = *testdata / "wycheproof" / "ecdsa_secp256r1_sha256_test.json";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;

    const auto file = read_vector_file(test::read_file(path));
    ASSERT_TRUE(file.ok()) << file.error();

    // `read` counts every vector, including one whose result is neither "valid" nor "invalid";
    // such a vector is not checked against the verifier.
    std::size_t read = 0, valid = 0, invalid = 0;
    for (const auto& group : file->groups) {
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
    EXPECT_EQ(read, file->count);
    // If the result words in the data changed, neither branch would run while the total still
    // matched. These two checks make such an empty pass fail.
    EXPECT_GT(valid, 0u);
    EXPECT_GT(invalid, 0u);
}

}  // namespace
}  // namespace velorn

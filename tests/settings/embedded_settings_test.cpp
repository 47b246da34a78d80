// The shipped settings must carry the key and CA bundle the build was
// configured with, never the demo's throw-away ones: a mix-up makes the
// panel refuse its own update server and trust manifests signed with a key
// whose private half lies in the build tree. Checked on the settings library
// and on the built programs' bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/build_settings.hpp"
#include "support/test_support.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;

const std::string configured_key = test::read_file(VELORN_CONFIGURED_PUBLIC_KEY);
const std::string configured_ca = test::read_file(VELORN_CONFIGURED_TRUSTED_CA);

fs::path test_pki() {
    const char* dir = std::getenv("VELORN_TEST_PKI");
    return dir ? fs::path(dir) : test::bin_dir().parent_path() / "test-pki";
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(ShippedSettings, EmbedTheConfiguredKeyAndCa) {
    ASSERT_FALSE(configured_key.empty());
    ASSERT_FALSE(configured_ca.empty());
    const UpdateSettings settings = built_in_update_settings();
    EXPECT_EQ(settings.public_key_pem, configured_key);
    EXPECT_EQ(settings.trusted_ca_pem, configured_ca);
    EXPECT_NE(settings.public_key_pem, test::read_file(test_pki() / "signing.pub.pem"));
    EXPECT_NE(settings.trusted_ca_pem, test::read_file(test_pki() / "ca.pem"));
}

struct ProgramCase {
    const char* program;
    bool shipped;
};

class BuiltProgram : public testing::TestWithParam<ProgramCase> {};

// The embedded bytes lie in the program as they are in the file.
TEST_P(BuiltProgram, CarriesOnlyItsFlavoursKeyAndCa) {
    const fs::path path = test::bin_dir() / GetParam().program;
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not built (no window in this build)";
    const std::string bytes = test::read_file(path);
    const std::string test_key = test::read_file(test_pki() / "signing.pub.pem");
    const std::string test_ca = test::read_file(test_pki() / "ca.pem");
    const bool shipped = GetParam().shipped;
    EXPECT_EQ(contains(bytes, configured_key), shipped);
    EXPECT_EQ(contains(bytes, configured_ca), shipped);
    EXPECT_EQ(contains(bytes, test_key), !shipped);
    EXPECT_EQ(contains(bytes, test_ca), !shipped);
}

INSTANTIATE_TEST_SUITE_P(Programs, BuiltProgram,
                         testing::Values(ProgramCase{"velorn", true},
                                         ProgramCase{"velorn-release", true},
                                         ProgramCase{"velorn-demo", false}),
                         [](const auto& info) {
                             std::string name = info.param.program;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace velorn

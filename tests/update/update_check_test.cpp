/*
 * Runs checked_update against a shared test server and looks at both failure and success. The
 * parameterised test starts each row from the server's own settings, lets the row change them, and
 * expects an error that starts with the Russian prefix and holds the row's detail. The last test
 * publishes a signed manifest and expects its version and URL back. The server is shared, so the
 * bodies sit under path prefixes of their own.
 */
#include "update/update_check.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "manifest_fixture.hpp"
#include "served_updates.hpp"

namespace velorn {
namespace {

using test::served_updates;

// A port on 127.0.0.1 that nothing listens on: bound, then let go.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0, left by the zeroed struct, makes bind choose a free port; getsockname then reads
    // back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct TransportCase {
    const char* name;
    std::function<void(UpdateSettings&)> change;
    const char* detail;  // a piece of the client's description
    // gtest prints a failing row through this overload; a std::function has no readable form of
    // its own.
    friend void PrintTo(const TransportCase& row, std::ostream* out) { *out << row.name; }
};

class CheckTransport : public testing::TestWithParam<TransportCase> {};

TEST_P(CheckTransport, FailsWithTheClientsDescription) {
    auto& served = served_updates();
    served.put("oversized/updates/linux/latest.json", std::string(manifest_body_limit + 1, ' '));
    served.put("stalled/updates/linux/latest.json", std::string(4096, ' '));
    UpdateSettings settings = served.server.settings();
    // settings is a local copy, so a row's change does not reach the next row.
    GetParam().change(settings);

    auto checked = checked_update(settings);

    ASSERT_FALSE(checked.ok());
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(checked.error().rfind("Проверка обновления: ", 0), 0u) << checked.error();
    EXPECT_NE(checked.error().find(GetParam().detail), std::string::npos) << checked.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTransport,
    testing::Values(
        TransportCase{"NotFound", [](UpdateSettings& s) { s.origin += "/absent"; }, "404"},
        TransportCase{"ConnectionRefused",
                      [](UpdateSettings& s) {
                          // The change runs inside the test body, so the port is picked just
                          // before the request and not when the suite is registered.
                          s.origin = "https://127.0.0.1:" + std::to_string(closed_port());
                      },
                      "Connection refused"},
        // The resolver's text, once, with the name it could not resolve.
        TransportCase{"UnresolvableHost",
                      [](UpdateSettings& s) { s.origin = "https://updates.velorn.invalid"; },
                      "updates.velorn.invalid: "},
        TransportCase{"UntrustedCertificate",
                      [](UpdateSettings& s) {
                          static const std::string system_roots =
                              test::read_file("/etc/ssl/certs/ca-certificates.crt");
                          // Replaces the test server's root; the row counts on no system root
                          // having signed its certificate.
                          s.trusted_ca_pem = system_roots;
                      },
                      "certificate"},
        TransportCase{"BodyOverTheLimit", [](UpdateSettings& s) { s.origin += "/oversized"; },
                      "body limit exceeded"},
        TransportCase{"BodyStallsPastTheDeadline",
                      [](UpdateSettings& s) {
                          s.origin += "/_stall/stalled";
                          s.manifest_deadline = std::chrono::seconds(3);
                      },
                      "timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckUpdate, ReadsTheSignedManifestAtItsFixedPath) {
    auto& served = served_updates();
    UpdateSettings settings = served.server.settings();
    settings.origin += "/signed";
    settings.public_key_pem = public_key_pem(test::manifest_key());
    // Built after "/signed" joined the origin, so the manifest names a URL under the same origin
    // the client is set to.
    const std::string url = settings.origin + "/updates/linux/Velorn-Linux-0.2.0-x86_64.AppImage";
    served.put("signed/updates/linux/latest.json",
               test::signed_body(test::payload_with({{"url", test::quoted(url)}})));

    auto checked = checked_update(settings);

    ASSERT_TRUE(checked.ok()) << checked.error();
    // A successful check can still hold an empty optional, so both layers are asserted before the
    // double dereference below.
    ASSERT_TRUE(checked->has_value());
    EXPECT_EQ((*checked)->version, "0.2.0");
    EXPECT_EQ((*checked)->url, url);
}

}  // namespace
}  // namespace velorn

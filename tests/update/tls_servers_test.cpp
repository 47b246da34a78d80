// Servers the update client must refuse, each on its own: the check and the
// download both end with their one prefixed line, the client's description
// said once, and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "served_updates.hpp"
#include "update/download.hpp"
#include "update/update_check.hpp"

namespace velorn {
namespace {

using test::TempDir;

// Short enough to keep the table quick, long enough that a loaded machine
// finishes every exchange that is meant to get through in time.
constexpr std::chrono::seconds deadline(3);
constexpr const char* timeout = "The socket was closed due to a timeout";

struct TlsCase {
    const char* name;
    std::vector<std::string> options;  // of the server
    const char* host;                  // the origin's host
    const char* fault;                 // the server's misbehaviour, see update_server.py
    const char* text;                  // the client's whole description
    friend void PrintTo(const TlsCase& row, std::ostream* out) { *out << row.name; }
};

class TlsServers : public testing::TestWithParam<TlsCase> {};

TEST_P(TlsServers, GiveOneLineOfTheClientsDescription) {
    const TlsCase& row = GetParam();
    TempDir root, logs, home;
    test::LocalUpdateServer server(root.path(), logs.path() / "requests.log", row.options);
    std::filesystem::create_directories(root.path() / "updates/linux");
    test::write_file(root.path() / "updates/linux/latest.json", "{}");
    UpdateSettings settings = server.settings();
    const std::string origin = std::string("https://") + row.host + ":" +
                               std::to_string(server.port()) + (*row.fault ? "/" : "") + row.fault;
    settings.origin = origin;
    settings.manifest_deadline = deadline;
    settings.download_deadline = deadline;
    Update update;
    update.file = "Velorn-Linux-0.1.9-x86_64.AppImage";
    update.size = 2;
    update.url = origin + "/updates/linux/latest.json";
    const std::string home_path = home.path().string();

    struct Flow {
        const char* prefix;
        Result<std::string> outcome;
    };
    const auto started = std::chrono::steady_clock::now();
    auto checked = checked_update(settings);
    auto downloaded = download_update(update, settings, [&] { return std::optional(home_path); });
    const auto took = std::chrono::steady_clock::now() - started;
    Flow flows[] = {
        {"Проверка обновления: ",
         checked ? Result<std::string>(std::string("no failure")) : fail(checked.error())},
        {"Загрузка обновления: ", std::move(downloaded)},
    };
    for (const Flow& flow : flows) {
        ASSERT_FALSE(flow.outcome.ok());
        EXPECT_EQ(flow.outcome.error(), flow.prefix + std::string(row.text));
    }
    // A server that drips its headers is cut off by the overall deadline,
    // not kept alive by each byte it sends in time.
    EXPECT_LT(took, 2 * deadline + std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Downloads"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsServers,
    testing::Values(TlsCase{"AnotherHostName",
                            {"--cert", "other-host"},
                            "localhost",
                            "",
                            "certificate verify failed: hostname mismatch"},
                    TlsCase{"AnotherAddress",
                            {"--cert", "other-host"},
                            "127.0.0.1",
                            "",
                            "certificate verify failed: IP address mismatch"},
                    TlsCase{"UnknownCa",
                            {"--cert", "foreign"},
                            "127.0.0.1",
                            "",
                            "certificate verify failed: unable to get local issuer certificate"},
                    TlsCase{"Expired",
                            {"--cert", "expired"},
                            "localhost",
                            "",
                            "certificate verify failed: certificate has expired"},
                    TlsCase{"HeadersDrip", {}, "127.0.0.1", "_drip", timeout},
                    TlsCase{"HandshakeStalls", {"--stall-handshake"}, "127.0.0.1", "", timeout},
                    TlsCase{
                        "Tls10Only", {"--tls10"}, "127.0.0.1", "", "tlsv1 alert protocol version"},
                    TlsCase{"Redirect",
                            {},
                            "127.0.0.1",
                            "_redirect",
                            "HTTP 302 Found (redirects are not followed)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velorn

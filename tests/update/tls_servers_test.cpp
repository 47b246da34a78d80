// Servers the update client must refuse, each on its own: the check and the
// download both end with their one prefixed line, the client's description
// said once, and nothing else. And servers and networks that are odd but
// within the rules, which it must get through.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "served_updates.hpp"
#include "update/download.hpp"
#include "update/update_check.hpp"
#include "velorn/unique_fd.hpp"

namespace {

// Names that get addresses of a test's choosing, in its order, while it
// runs; every other name is the C library's to look up.
std::mutex private_hosts_mutex;
std::map<std::string, std::vector<std::string>> private_hosts;
int private_lookups = 0;  // answered from the table so far

// Every OpenSSL configuration file the program has opened, of its own
// (openssl.cnf and what it includes) or named by OPENSSL_CONF.
std::mutex opened_settings_mutex;
std::vector<std::string> opened_settings;

}  // namespace

// The test program's fopen64, through which libcrypto opens every file it
// reads, notes the configuration files before the C library opens them.
extern "C" FILE* fopen64(const char* path, const char* mode) {
    using Open = FILE* (*)(const char*, const char*);
    static const auto system_open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "fopen64"));
    if (path != nullptr) {
        const std::string_view name(path);
        const char* named = std::getenv("OPENSSL_CONF");
        if (name.ends_with(".cnf") || (named != nullptr && name == named)) {
            const std::lock_guard lock(opened_settings_mutex);
            opened_settings.emplace_back(name);
        }
    }
    return system_open(path, mode);
}

// The test program's getaddrinfo stands in for the C library's, which it
// calls for everything else: the client looks names up as it ships.
extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints,
                           addrinfo** answer) {
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system_lookup = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    std::vector<std::string> addresses;
    {
        const std::lock_guard lock(private_hosts_mutex);
        if (name != nullptr) {
            if (auto found = private_hosts.find(name); found != private_hosts.end()) {
                addresses = found->second;
                ++private_lookups;
            }
        }
    }
    if (addresses.empty()) return system_lookup(name, service, hints, answer);
    addrinfo numeric = hints != nullptr ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    *answer = nullptr;
    addrinfo** tail = answer;
    for (const std::string& address : addresses) {
        if (const int code = system_lookup(address.c_str(), service, &numeric, tail); code != 0) {
            if (*answer != nullptr) ::freeaddrinfo(*answer);
            *answer = nullptr;
            return code;
        }
        while (*tail != nullptr) tail = &(*tail)->ai_next;
    }
    return 0;
}

namespace velorn {
namespace {

class PrivateHost {
  public:
    PrivateHost(std::string name, std::vector<std::string> addresses) : name_(std::move(name)) {
        const std::lock_guard lock(private_hosts_mutex);
        private_hosts[name_] = std::move(addresses);
        lookups_before_ = private_lookups;
    }
    ~PrivateHost() {
        const std::lock_guard lock(private_hosts_mutex);
        private_hosts.erase(name_);
    }
    PrivateHost(const PrivateHost&) = delete;
    PrivateHost& operator=(const PrivateHost&) = delete;

    // How often the client was given the two addresses: a program whose own
    // getaddrinfo is passed over would still get through, on one.
    int lookups() const {
        const std::lock_guard lock(private_hosts_mutex);
        return private_lookups - lookups_before_;
    }

  private:
    std::string name_;
    int lookups_before_ = 0;
};

// An address whose SYNs go unanswered, as on a network that loses one
// family's packets: a listener whose queue, one place long, is taken by a
// connection nobody accepts, so that the system drops every further SYN.
// On the IPv6 loopback address where the machine has one.
class SilentListener {
  public:
    explicit SilentListener(int port) {
        for (const char* address : {"::1", "127.0.0.2"}) {
            sockaddr_storage storage{};
            socklen_t length = 0;
            if (::inet_pton(AF_INET6, address,
                            &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr) == 1) {
                auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
                v6.sin6_family = AF_INET6;
                v6.sin6_port = htons(static_cast<std::uint16_t>(port));
                length = sizeof v6;
            } else {
                auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
                ::inet_pton(AF_INET, address, &v4.sin_addr);
                v4.sin_family = AF_INET;
                v4.sin_port = htons(static_cast<std::uint16_t>(port));
                length = sizeof v4;
            }
            const auto* where = reinterpret_cast<const sockaddr*>(&storage);
            listener_ = UniqueFd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
            queued_ = UniqueFd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::bind(listener_.get(), where, length) == 0 && ::listen(listener_.get(), 0) == 0 &&
                ::connect(queued_.get(), where, length) == 0) {
                address_ = address;
                return;
            }
        }
        throw std::runtime_error("no loopback address for a silent listener");
    }

    const std::string& address() const { return address_; }

  private:
    UniqueFd listener_;
    UniqueFd queued_;
    std::string address_;
};

using test::TempDir;

// Short enough to keep the table quick, long enough that a loaded machine
// finishes every exchange that is meant to get through in time.
constexpr std::chrono::seconds deadline(3);
constexpr const char* timeout = "The socket was closed due to a timeout";
// Of the "{}" that every row serves as the manifest and as the release.
constexpr const char* served_sha256 =
    "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

struct TlsCase {
    const char* name;
    std::vector<std::string> options;  // of the server
    const char* host;                  // the origin's host
    const char* fault;                 // the server's misbehaviour, see update_server.py
    const char* text;  // the client's whole description; none where the exchange gets through
    // The host's first address takes no connection, the second is the server.
    bool silent_first_address = false;
    friend void PrintTo(const TlsCase& row, std::ostream* out) { *out << row.name; }
};

// The check and the download against the row's server, each ending as the
// row says.
void exchange_as_the_row_says(const TlsCase& row) {
    TempDir root, logs, home;
    std::optional<test::LocalUpdateServer> started_server;
    try {
        started_server.emplace(root.path(), logs.path() / "requests.log", row.options);
    } catch (const test::ServerUnsupported& lack) {
        GTEST_SKIP() << "this host's OpenSSL cannot serve the row: " << lack.what();
    }
    const test::LocalUpdateServer& server = *started_server;
    std::optional<SilentListener> silent;
    std::optional<PrivateHost> two_addresses;
    if (row.silent_first_address) {
        silent.emplace(server.port());
        two_addresses.emplace(row.host, std::vector<std::string>{silent->address(), "127.0.0.1"});
    }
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
    update.sha256 = served_sha256;
    update.url = origin + "/updates/linux/latest.json";
    const std::string home_path = home.path().string();

    struct Flow {
        const char* prefix;
        Result<std::string> outcome;
        std::string through;  // the outcome where the exchange gets through
    };
    const auto started = std::chrono::steady_clock::now();
    auto checked = checked_update(settings);
    auto downloaded = download_update(update, settings, [&] { return std::optional(home_path); });
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string saved = (home.path() / "Downloads" / update.file).string();
    Flow flows[] = {
        // The "{}" read whole is a manifest without a payload.
        {"Проверка обновления: ",
         checked ? Result<std::string>(std::string("no failure")) : fail(checked.error()),
         "Нет payload"},
        {"Загрузка обновления: ", std::move(downloaded),
         "Обновление проверено и сохранено: " + saved},
    };
    for (const Flow& flow : flows) {
        const std::string& outcome = flow.outcome ? *flow.outcome : flow.outcome.error();
        EXPECT_EQ(outcome, row.text ? flow.prefix + std::string(row.text) : flow.through);
    }
    // A server that drips its headers is cut off by the overall deadline,
    // not kept alive by each byte it sends in time.
    EXPECT_LT(took, 2 * deadline + std::chrono::seconds(5));
    if (row.text) {
        EXPECT_FALSE(std::filesystem::exists(home.path() / "Downloads"));
    }
    if (two_addresses) {
        EXPECT_EQ(two_addresses->lookups(), 2);
    }
}

class TlsServers : public testing::TestWithParam<TlsCase> {};

TEST_P(TlsServers, GiveOneLineOfTheClientsDescriptionOrGetThrough) {
    exchange_as_the_row_says(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsServers,
    testing::Values(
        TlsCase{"AnotherHostName",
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
        TlsCase{"Tls10Only", {"--tls10"}, "127.0.0.1", "", "tlsv1 alert protocol version"},
        TlsCase{"Redirect",
                {},
                "127.0.0.1",
                "_redirect",
                "HTTP 302 Found (redirects are not followed)"},
        // Within the deadline only if the silent address holds up
        // the next one by its head start, not by the deadline.
        TlsCase{"SilentFirstAddress", {}, "localhost", "", nullptr, true},
        TlsCase{"EarlyHints", {}, "127.0.0.1", "_hints", nullptr},
        TlsCase{"StrayContinue", {}, "127.0.0.1", "_continue", nullptr},
        TlsCase{"SwitchingProtocols", {}, "127.0.0.1", "_switch", "HTTP 101 Switching Protocols"},
        TlsCase{"EndlessInterimReplies",
                {},
                "127.0.0.1",
                "_interims",
                "Too many interim (1xx) replies"},
        TlsCase{"Headers9kB", {}, "127.0.0.1", "_headers-9kb", nullptr},
        TlsCase{"Headers70kB", {}, "127.0.0.1", "_headers-70kb", "header limit exceeded"},
        TlsCase{"UnaskedGzip", {}, "127.0.0.1", "_gzip", "Content-Encoding gzip was not requested"},
        TlsCase{"Http2Only", {"--h2-only"}, "127.0.0.1", "", "tlsv1 alert no application protocol"},
        // What servers in use choose, each of which the client gets through
        // only while its OpenSSL still holds the algorithms (every other row
        // is TLS 1.3 with X25519, AES-256-GCM and an ECDSA certificate).
        TlsCase{"RsaCertificate", {"--cert", "server-rsa"}, "127.0.0.1", "", nullptr},
        TlsCase{"P256KeyAgreement", {"--group", "prime256v1"}, "127.0.0.1", "", nullptr},
        TlsCase{"Tls12RsaAesGcm",
                {"--cert", "server-rsa", "--tls12", "ECDHE-RSA-AES128-GCM-SHA256"},
                "127.0.0.1",
                "",
                nullptr},
        TlsCase{"Tls12EcdsaChaCha20",
                {"--tls12", "ECDHE-ECDSA-CHACHA20-POLY1305"},
                "127.0.0.1",
                "",
                nullptr},
        TlsCase{"Tls12EcdsaAesCbc",
                {"--tls12", "ECDHE-ECDSA-AES256-SHA384", "--group", "prime256v1"},
                "127.0.0.1",
                "",
                nullptr},
        TlsCase{"Tls12RsaKeyTransport",
                {"--cert", "server-rsa", "--tls12", "AES128-GCM-SHA256"},
                "127.0.0.1",
                "",
                nullptr},
        TlsCase{"Tls12Dhe",
                {"--cert", "server-rsa", "--tls12", "DHE-RSA-AES256-GCM-SHA384"},
                "127.0.0.1",
                "",
                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The client takes none of the host's OpenSSL settings (a system-wide policy
// of protocols, groups and suites, or providers to load): it sets what it
// offers itself and reads no openssl.cnf at all, not even at its first
// digest or key.
TEST(HostOpenSslSettings, TheClientReadsNone) {
    exchange_as_the_row_says(TlsCase{"TheServersDefaults", {}, "127.0.0.1", "", nullptr});

    const std::lock_guard lock(opened_settings_mutex);
    EXPECT_EQ(opened_settings, std::vector<std::string>{});
}

// With OPENSSL_CONF naming a file that would stop OpenSSL where it is read,
// or hold the client to TLS 1.3, the check and the download end exactly as
// without it: rows that get through over TLS 1.2 and 1.3 and rows refused,
// run afresh by this program, whose OpenSSL starts under that setting.
TEST(HostOpenSslSettings, AHostileFileChangesNothing) {
    TempDir out;
    const std::string hostile = (test::source_dir() / "tests/update/hostile-openssl.cnf").string();
    const std::string output = (out.path() / "output").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        "--gtest_filter=HostOpenSslSettings.TheClientReadsNone:Cases/TlsServers.*/"
        "RsaCertificate:*/P256KeyAgreement:*/Tls12*:*/Tls10Only:*/AnotherHostName:*/UnknownCa";
    // Without GoogleTest's own variables, which could shard the run away.
    std::vector<std::string> environment = {"OPENSSL_CONF=" + hostile};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("OPENSSL_CONF=") && !variable.starts_with("GTEST_"))
            environment.emplace_back(variable);
    }
    std::vector<char*> envp,
        argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string said = test::read_file(output);
    // Shown on a failure: the end, where GoogleTest sums up.
    const std::string tail = said.substr(said.size() > 8000 ? said.size() - 8000 : 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tail;
    // The filter's every test, each passed or skipped with its reason.
    EXPECT_NE(said.find("[==========] 11 tests from 2 test suites ran."), std::string::npos)
        << tail;
    EXPECT_EQ(said.find("[  FAILED  ]"), std::string::npos) << tail;
}

}  // namespace
}  // namespace velorn

// Whether a screen reader runs, as the session bus tells: the watch against
// a bus of the test's own that answers its questions, rightly, wrongly or in
// bytes no bus would send. It never blocks, never reads past a message and
// gives up on a peer that lies about lengths.
#include "shell/screen_reader_watch.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace velorn {
namespace {

TEST(SessionBusSocket, TakesTheFirstUnixEntry) {
    EXPECT_EQ(session_bus_socket("unix:path=/run/user/1000/bus", nullptr), "/run/user/1000/bus");
    EXPECT_EQ(session_bus_socket("unix:abstract=/tmp/dbus-x,guid=12", nullptr),
              std::string("\0/tmp/dbus-x", 12));
    EXPECT_EQ(session_bus_socket("tcp:host=a,port=1;unix:path=/b%20c", nullptr), "/b c");
    EXPECT_EQ(session_bus_socket(nullptr, "/run/user/7"), "/run/user/7/bus");
    EXPECT_EQ(session_bus_socket("", nullptr), std::nullopt);
    EXPECT_EQ(session_bus_socket("tcp:host=a", nullptr), std::nullopt);
    EXPECT_EQ(session_bus_socket("unix:path=", nullptr), std::nullopt);
}

// Messages as the bus would send them, in either byte order.
struct Message {
    bool big = false;
    std::string bytes;
    void align(std::size_t n) {
        while (bytes.size() % n) bytes.push_back('\0');
    }
    void u32(std::uint32_t v) {
        align(4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(v >> (big ? 8 * (3 - i) : 8 * i)));
    }
    void sig(const std::string& s) {
        bytes.push_back(static_cast<char>(s.size()));
        bytes += s;
        bytes.push_back('\0');
    }
};

// A reply to call `serial` (4: IsEnabled, 5: ScreenReaderEnabled, after
// Hello and the two matches) holding `body` of signature "v", or an error.
std::string reply(std::uint32_t serial, const std::string& variant_type, std::uint32_t value,
                  bool big = false, bool error = false) {
    Message m{.big = big};
    m.bytes = {big ? 'B' : 'l', static_cast<char>(error ? 3 : 2), 0, 1};
    m.u32(0);  // body length, below
    m.u32(1000 + serial);
    m.u32(0);  // fields length, below
    const std::size_t fields = m.bytes.size();
    m.align(8);
    m.bytes += {5, 1, 'u', 0};
    m.u32(serial);
    if (!error) {
        m.align(8);
        m.bytes += {8, 1, 'g', 0};
        m.sig("v");
    }
    const std::size_t fields_length = m.bytes.size() - fields;
    m.align(8);
    const std::size_t body = m.bytes.size();
    if (!error) {
        m.sig(variant_type);
        m.u32(value);
    }
    Message lengths{.big = big};
    lengths.u32(static_cast<std::uint32_t>(m.bytes.size() - body));
    lengths.u32(static_cast<std::uint32_t>(fields_length));
    m.bytes.replace(4, 4, lengths.bytes.substr(0, 4));
    m.bytes.replace(12, 4, lengths.bytes.substr(4, 4));
    return m.bytes;
}

class FakeBus {
  public:
    explicit FakeBus(std::string script) : script_(std::move(script)) {
        path_ =
            std::filesystem::temp_directory_path() / ("velorn-watch-" + std::to_string(::getpid()));
        std::filesystem::remove(path_);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::listen(listener_, 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path_.string()).c_str(), 1);
        ::unsetenv("NO_AT_BRIDGE");
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeBus() {
        done_ = true;
        thread_.join();
        ::close(listener_);
        std::filesystem::remove(path_);
    }

  private:
    void serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::string got;
        char buffer[4096];
        while (got.find("BEGIN\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            if (got.find("AUTH EXTERNAL ") != std::string::npos &&
                got.find("\r\n") != std::string::npos && !answered_) {
                ::send(fd, "OK 0123456789abcdef\r\n", 21, MSG_NOSIGNAL);
                answered_ = true;
            }
        }
        ::send(fd, script_.data(), script_.size(), MSG_NOSIGNAL);
        while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    }

    std::string script_;
    std::filesystem::path path_;
    int listener_ = -1;
    bool answered_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What the watch says once the bus has said all; whether it still listens.
std::pair<bool, bool> watched(const std::string& script) {
    FakeBus bus(script);
    ScreenReaderWatch watch;
    bool on = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        on = watch.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {on, watch.fd() >= 0};
}

TEST(ScreenReaderWatch, FollowsTheBusAndSurvivesWhatNoBusSends) {
    const std::string huge_body = [] {
        std::string m = reply(4, "b", 1);
        m.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
        return m;
    }();
    const std::string short_fields = [] {
        std::string m = reply(4, "b", 1);
        m[12] = 3;  // the fields end inside the first one
        return m;
    }();
    struct Case {
        const char* name;
        std::string script;
        bool on;
        bool listening;
    } cases[] = {
        {"IsEnabled true", reply(4, "b", 1), true, true},
        {"ScreenReaderEnabled true", reply(5, "b", 1), true, true},
        {"both false", reply(4, "b", 0) + reply(5, "b", 0), false, true},
        {"in the other byte order", reply(4, "b", 1, true), true, true},
        {"no accessibility bus", reply(4, "", 0, false, true) + reply(5, "", 0, false, true), false,
         true},
        {"a string where a boolean is", reply(4, "s", 1), false, true},
        {"an answer to nothing asked", reply(9, "b", 1), false, true},
        {"fields that end early", short_fields, false, true},
        {"a body of 2 GiB", huge_body, false, false},
        {"no message at all", std::string(64, 'x'), false, false},
    };
    for (const Case& c : cases) {
        const auto [on, listening] = watched(c.script);
        EXPECT_EQ(on, c.on) << c.name;
        EXPECT_EQ(listening, c.listening) << c.name;
    }
}

TEST(ScreenReaderWatch, NoBridgeMeansNoWatch) {
    FakeBus bus(reply(4, "b", 1));
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ScreenReaderWatch watch;
    EXPECT_EQ(watch.fd(), -1);
    EXPECT_FALSE(watch.poll());
    ::unsetenv("NO_AT_BRIDGE");
    // The bus's thread waits for a connection that never comes.
    ScreenReaderWatch unblock;
}

}  // namespace
}  // namespace velorn

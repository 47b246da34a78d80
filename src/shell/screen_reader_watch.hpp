// Whether a screen reader runs in the session: org.a11y.Status's IsEnabled
// and ScreenReaderEnabled on the session bus's accessibility service, which a
// reader sets when it starts, read and then followed as they change. Asked
// with auto-start off, so that asking never starts that service. The watch
// speaks the bus's protocol itself over its socket, a few small messages, so
// that the window programs link no D-Bus library and keep their memory at
// rest; the accessibility module alone brings GLib and the bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velorn {

// The bus's address as DBUS_SESSION_BUS_ADDRESS gives it: the socket of its
// first unix: entry, a path or (starting with '\0') an abstract name.
std::optional<std::string> session_bus_socket(const char* address, const char* runtime_dir);

class ScreenReaderWatch {
  public:
    // Connects and asks; inert where there is no session bus, or NO_AT_BRIDGE
    // is 1 as for every toolkit.
    ScreenReaderWatch();
    ~ScreenReaderWatch();
    ScreenReaderWatch(const ScreenReaderWatch&) = delete;
    ScreenReaderWatch& operator=(const ScreenReaderWatch&) = delete;

    // Once a frame, never blocking: takes what the bus sent. Whether a
    // screen reader is on.
    bool poll();

    // The socket, for tests; -1 while inert.
    int fd() const { return fd_; }

  private:
    void send_call(std::string_view destination, std::string_view path, std::string_view interface,
                   std::string_view member, std::string_view body_signature,
                   const std::string& body, bool auto_start);
    void ask();
    void take(std::string_view message);
    void stop();

    int fd_ = -1;
    std::uint32_t serial_ = 0;
    std::uint32_t enabled_call_ = 0, reader_call_ = 0;
    bool enabled_ = false, reader_ = false;
    std::string in_;
};

}  // namespace velorn

#include "shell/screen_reader_watch.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velorn {

namespace {

// Everything the bus may send at once is far below this; a peer that sends
// more is not listened to.
constexpr std::size_t max_message = 64 * 1024;

constexpr char a11y_name[] = "org.a11y.Bus";
constexpr char a11y_path[] = "/org/a11y/bus";
constexpr char status_interface[] = "org.a11y.Status";

enum : std::uint8_t { method_call = 1, method_return = 2, error_reply = 3, signal_message = 4 };
enum : std::uint8_t { no_auto_start = 0x2 };
enum : std::uint8_t {
    field_path = 1,
    field_interface,
    field_member,
    field_error,
    field_reply_serial,
    field_destination,
    field_sender,
    field_signature
};

class Writer {
  public:
    std::string bytes;
    void align(std::size_t n) {
        while (bytes.size() % n) bytes.push_back('\0');
    }
    void byte(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value) {
        align(4);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void string(std::string_view text) {
        u32(static_cast<std::uint32_t>(text.size()));
        bytes.append(text);
        byte(0);
    }
    void signature(std::string_view text) {
        byte(static_cast<std::uint8_t>(text.size()));
        bytes.append(text);
        byte(0);
    }
    void field(std::uint8_t code, char type, std::string_view value) {
        align(8);
        byte(code);
        signature(std::string_view(&type, 1));
        if (type == 'g')
            signature(value);
        else
            string(value);
    }
};

// Reads a message in either byte order, bounded by its own length.
class Reader {
  public:
    Reader(std::string_view bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    void seek(std::size_t at) { at_ = at; }
    void align(std::size_t n) { at_ = (at_ + n - 1) / n * n; }
    std::uint8_t byte() {
        if (at_ >= bytes_.size()) return fail(), 0;
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::uint32_t u32() {
        align(4);
        if (bytes_.size() < 4 || at_ > bytes_.size() - 4) return fail(), 0;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<std::uint8_t>(bytes_[at_ + static_cast<std::size_t>(i)]);
            value |= std::uint32_t{b} << (big_ ? 8 * (3 - i) : 8 * i);
        }
        at_ += 4;
        return value;
    }
    std::string_view text(std::size_t length) {
        if (length >= bytes_.size() || at_ > bytes_.size() - length - 1)
            return fail(), std::string_view();
        const std::string_view value = bytes_.substr(at_, length);
        at_ += length + 1;  // and its NUL
        return value;
    }
    std::string_view string() { return text(u32()); }
    std::string_view signature() { return text(byte()); }

  private:
    void fail() {
        ok_ = false;
        at_ = bytes_.size();
    }
    std::string_view bytes_;
    bool big_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Writes all of `bytes`, waiting a short while at most for room.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 100) > 0) continue;
        }
        return false;
    }
    return true;
}

// The bus's answer to the authentication, a line, within a second.
bool authenticate(int fd) {
    char uid[16];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::getuid()));
    std::string hex;
    for (const char* c = uid; *c; ++c) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*c));
        hex += pair;
    }
    const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    if (!write_all(fd, hello)) return false;
    std::string line;
    while (line.size() < 512 && line.find("\r\n") == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) return false;
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.rfind("OK ", 0) == 0 && write_all(fd, "BEGIN\r\n");
}

int connect_bus(const std::string& socket_name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_name.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, socket_name.data(), socket_name.size());
    // An abstract name is counted, not ended by its NUL.
    const auto length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + socket_name.size() + (socket_name[0] == '\0' ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        !authenticate(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out.push_back(static_cast<char>(
                std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> session_bus_socket(const char* address, const char* runtime_dir) {
    if (!address || !*address) {
        if (!runtime_dir || !*runtime_dir) return std::nullopt;
        return std::string(runtime_dir) + "/bus";
    }
    std::string_view rest(address);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (entry.rfind("unix:", 0) != 0) continue;
        std::string_view keys = entry.substr(5);
        while (!keys.empty()) {
            const std::size_t comma = keys.find(',');
            const std::string_view pair = keys.substr(0, comma);
            keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
            if (pair.rfind("path=", 0) == 0 && pair.size() > 5) return unescape(pair.substr(5));
            if (pair.rfind("abstract=", 0) == 0 && pair.size() > 9)
                return std::string(1, '\0') + unescape(pair.substr(9));
        }
    }
    return std::nullopt;
}

ScreenReaderWatch::ScreenReaderWatch() {
    const char* no_bridge = std::getenv("NO_AT_BRIDGE");
    if (no_bridge && std::strcmp(no_bridge, "1") == 0) return;
    const std::optional<std::string> socket =
        session_bus_socket(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    if (!socket) return;
    fd_ = connect_bus(*socket);
    if (fd_ < 0) return;
    send_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", "",
              "", true);
    // Told when the accessibility service comes or goes, and when its
    // settings change; each time both are asked again.
    for (const char* rule :
         {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
          "member='NameOwnerChanged',arg0='org.a11y.Bus'",
          "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
          "path='/org/a11y/bus',arg0='org.a11y.Status'"}) {
        Writer body;
        body.string(rule);
        send_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "AddMatch", "s", body.bytes, true);
    }
    ask();
}

ScreenReaderWatch::~ScreenReaderWatch() {
    stop();
}

void ScreenReaderWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
    in_.shrink_to_fit();
}

void ScreenReaderWatch::send_call(std::string_view destination, std::string_view path,
                                  std::string_view interface, std::string_view member,
                                  std::string_view body_signature, const std::string& body,
                                  bool auto_start) {
    if (fd_ < 0) return;
    Writer message;
    message.byte('l');
    message.byte(method_call);
    message.byte(auto_start ? 0 : no_auto_start);
    message.byte(1);
    message.u32(static_cast<std::uint32_t>(body.size()));
    message.u32(++serial_);
    message.u32(0);                                         // the fields' length, set below
    const std::size_t fields_start = message.bytes.size();  // 16: already aligned to 8
    message.field(field_path, 'o', path);
    message.field(field_interface, 's', interface);
    message.field(field_member, 's', member);
    message.field(field_destination, 's', destination);
    if (!body_signature.empty()) message.field(field_signature, 'g', body_signature);
    const auto fields_length = static_cast<std::uint32_t>(message.bytes.size() - fields_start);
    for (int i = 0; i < 4; ++i)
        message.bytes[12 + static_cast<std::size_t>(i)] =
            static_cast<char>(fields_length >> (8 * i));
    message.align(8);
    message.bytes += body;
    if (!write_all(fd_, message.bytes)) stop();
}

void ScreenReaderWatch::ask() {
    for (std::uint32_t* call : {&enabled_call_, &reader_call_}) {
        Writer body;
        body.string(status_interface);
        body.string(call == &enabled_call_ ? "IsEnabled" : "ScreenReaderEnabled");
        send_call(a11y_name, a11y_path, "org.freedesktop.DBus.Properties", "Get", "ss", body.bytes,
                  false);
        *call = serial_;
    }
}

bool ScreenReaderWatch::poll() {
    while (fd_ >= 0) {
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            stop();
            break;
        }
        in_.append(buffer, static_cast<std::size_t>(got));
        while (in_.size() >= 16) {
            Reader head(in_, in_[0] == 'B');
            head.seek(4);
            const std::uint32_t body_length = head.u32();
            head.u32();
            const std::uint32_t fields_length = head.u32();
            if ((in_[0] != 'l' && in_[0] != 'B') || body_length > max_message ||
                fields_length > max_message) {
                stop();
                return enabled_ || reader_;
            }
            const std::size_t total = (16 + fields_length + 7) / 8 * 8 + body_length;
            if (in_.size() < total) break;
            take(std::string_view(in_).substr(0, total));
            in_.erase(0, total);
        }
        if (fd_ >= 0 && in_.size() > 2 * max_message) stop();
    }
    return enabled_ || reader_;
}

void ScreenReaderWatch::take(std::string_view message) {
    Reader read(message, message[0] == 'B');
    read.seek(1);
    const std::uint8_t type = read.byte();
    read.seek(12);
    const std::uint32_t fields_length = read.u32();
    const std::size_t fields_end = 16 + fields_length;
    std::uint32_t reply_serial = 0;
    std::string_view signature;
    while (read.ok() && read.at() < fields_end) {
        read.align(8);
        if (read.at() >= fields_end) break;
        const std::uint8_t code = read.byte();
        const std::string_view type_of = read.signature();
        if (type_of == "u") {
            const std::uint32_t value = read.u32();
            if (code == field_reply_serial) reply_serial = value;
        } else if (type_of == "s" || type_of == "o") {
            read.string();
        } else if (type_of == "g") {
            const std::string_view value = read.signature();
            if (code == field_signature) signature = value;
        } else {
            return;  // no field of the protocol's own: not a message to read
        }
    }
    if (!read.ok()) return;
    if (type == signal_message) {
        ask();
        return;
    }
    if (type != method_return && type != error_reply) return;
    bool* setting = reply_serial == enabled_call_  ? &enabled_
                    : reply_serial == reader_call_ ? &reader_
                                                   : nullptr;
    if (!setting || reply_serial == 0) return;
    *setting = false;
    if (type != method_return || signature != "v") return;
    read.seek((fields_end + 7) / 8 * 8);
    if (read.signature() != "b") return;
    const std::uint32_t value = read.u32();
    if (read.ok()) *setting = value != 0;
}

}  // namespace velorn

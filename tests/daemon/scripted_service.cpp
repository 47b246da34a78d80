#include "daemon/scripted_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "daemon/socket_io.hpp"

namespace velorn::test {

namespace {

UniqueFd listen_on(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(fd.get(), 16) < 0) {
        throw std::runtime_error("cannot listen on " + path.string());
    }
    return fd;
}

// Reads a byte at a time to stop exactly at the newline. A peer that closes early yields what came
// before.
std::string read_request(int fd) {
    std::string request;
    char byte;
    while (::recv(fd, &byte, 1, 0) == 1) {
        request.push_back(byte);
        if (byte == '\n') break;
    }
    return request;
}

void wait_for_close(int fd) {
    char sink[64];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

}  // namespace

ScriptedService::ScriptedService(const std::filesystem::path& socket_path, Script script)
    : script_(std::move(script)), listener_(listen_on(socket_path)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) throw std::runtime_error("pipe2");
    stop_read_ = UniqueFd(ends[0]);
    stop_write_ = UniqueFd(ends[1]);
    // Started last: the thread uses the listener and the stop pipe at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedService::~ScriptedService() {
    if (!finished_) finish();
}

std::vector<std::string> ScriptedService::finish() {
    finished_ = true;
    // Closing the only write end makes poll() report a hang-up on the read end, which wakes
    // accept_loop().
    stop_write_.reset();
    acceptor_.join();
    std::vector<std::string> received;
    // Blocks until each task ends, in order of acceptance.
    for (auto& connection : connections_) received.push_back(connection.get());
    return received;
}

void ScriptedService::accept_loop() {
    for (;;) {
        pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) continue;
        // Checked before accepting, so a connection pending at the same moment as the stop is not
        // taken.
        if (watched[1].revents != 0) return;
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) continue;
        connections_.push_back(std::async(
            std::launch::async,
            [this, fd = std::move(connection)]() mutable { return serve(std::move(fd)); }));
    }
}

std::string ScriptedService::serve(UniqueFd connection) {
    std::string request = read_request(connection.get());
    if (script_.gate.valid()) script_.gate.wait();
    for (std::size_t i = 0; i < script_.pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!write_all(connection.get(), script_.pieces[i])) break;
    }
    if (script_.hang) wait_for_close(connection.get());
    return request;
}

}  // namespace velorn::test

// velorn-sim: a stand-in for the service on the control socket, for trying
// the panel and for tests. It keeps a little state (connection wish, server,
// access), walks the tunnel phases after "connect" and can misbehave on
// purpose (--fault).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/build_settings.hpp"
#include "command_line/command_line.hpp"
#include "connection.hpp"
#include "listener.hpp"
#include "velorn/system_error.hpp"

namespace {

using namespace velorn;
using namespace velorn::sim;

cli::Tool sim_tool() {
    cli::Tool tool{.name = "velorn-sim", .options = {"--socket", "--log", "--fault"}};
    tool.usage =
        "Использование: velorn-sim [ПАРАМЕТРЫ]\n"
        "Заменяет службу Velorn на управляющем сокете: для пробы панели и для тестов.\n"
        "Работает до SIGINT или SIGTERM и тогда удаляет свой сокет.\n"
        "\n"
        "Параметры:\n"
        "  --socket ПУТЬ   где слушать (по умолчанию " +
        built_in_control_socket() +
        ");\n"
        "                  папка должна уже быть, старый сокет без службы заменяется\n"
        "  --log ФАЙЛ      дописывать в ФАЙЛ каждый полученный запрос, по строке на запрос\n"
        "  --fault СБОЙ    отвечать неправильно: hang (не отвечать), close (закрыть без\n"
        "                  ответа), pieces (ответ по кусочкам), non-utf8, malformed (не JSON),\n"
        "                  refuse (ответ с ошибкой без текста)\n"
        "  -h, --help      показать эту справку\n"
        "  --version       показать версию\n"
        "\n"
        "Код выхода: 0 — остановлена сигналом, 1 — не удалось начать, 2 — ошибка в командной "
        "строке.\n";
    return tool;
}

struct Options {
    std::string socket_path;
    std::string log_path;
    Fault fault = Fault::none;
};

int fail_start(const std::string& text) {
    std::fprintf(stderr, "velorn-sim: %s\n", text.c_str());
    return 1;
}

// SIGINT and SIGTERM arrive through a descriptor that the accept loop polls;
// every thread started later inherits the blocked mask.
Result<UniqueFd> take_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return fail("sigmask");
    UniqueFd fd(::signalfd(-1, &signals, SFD_CLOEXEC));
    if (!fd.valid()) return fail(last_system_error_text());
    return fd;
}

void start_connection(UniqueFd connection, std::shared_ptr<Service> service) {
    try {
        std::thread([connection = std::move(connection), service]() mutable {
            serve_connection(std::move(connection), *service);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the client sees the connection close.
    }
}

// Returns when a stop signal arrives.
Result<void> accept_until_stopped(int listener, int stop, const std::shared_ptr<Service>& service) {
    for (;;) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        if (watched[1].revents != 0) return {};
        if (watched[0].revents == 0) continue;
        UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) continue;  // the client left before we took it, or fds ran short
        start_connection(std::move(connection), service);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Tool tool = sim_tool();
    const cli::Reading reading = cli::read_command_line(tool, argc, argv);
    if (!reading.arguments) return reading.status;
    const cli::Arguments& arguments = *reading.arguments;
    Options options{
        .socket_path = arguments.option("--socket").value_or(built_in_control_socket()),
        .log_path = arguments.option("--log").value_or(""),
    };
    if (const auto fault_name = arguments.option("--fault")) {
        const auto fault = parse_fault(*fault_name);
        if (!fault)
            return cli::usage_error(tool, "неизвестный сбой " + cli::quoted_argument(*fault_name));
        options.fault = *fault;
    }
    ::signal(SIGPIPE, SIG_IGN);
    auto stop = take_stop_signals();
    if (!stop) return fail_start(stop.error());

    UniqueFd log_file;
    if (!options.log_path.empty()) {
        auto opened = open_log_file(options.log_path);
        if (!opened) return fail_start(options.log_path + ": " + opened.error());
        log_file = std::move(*opened);
    }
    auto service = std::make_shared<Service>(std::move(log_file), options.fault);
    auto listener = listen_at(options.socket_path);
    if (!listener) return fail_start(listener.error());

    auto stopped = accept_until_stopped(listener->get(), stop->get(), service);
    ::unlink(options.socket_path.c_str());
    if (!stopped) return fail_start(stopped.error());
    // Connections still open (a client stuck on "hang") end with the process.
    std::fflush(nullptr);
    ::_exit(0);
}

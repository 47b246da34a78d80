// velorn-ctl: one exchange with the service from the command line, through
// the same client the panel uses. The reply goes to stdout as one line of
// JSON; a failure goes to stderr worded as the panel would show it. Both have
// what could steer the terminal escaped, the reply in JSON's own escapes so
// that it stays JSON for the scripts that read it.
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/build_settings.hpp"
#include "command_line/command_line.hpp"
#include "daemon/ipc.hpp"
#include "terminal_text.hpp"

namespace {

using namespace velorn;

cli::Tool ctl_tool() {
    cli::Tool tool{
        .name = "velorn-ctl",
        .options = {"--socket", "--timeout"},
        .commands = {{.name = "status"},
                     {.name = "catalog"},
                     {.name = "connect"},
                     {.name = "disconnect"},
                     {.name = "request-access"},
                     {.name = "select", .operands = {"ID"}}},
    };
    tool.usage =
        "Использование: velorn-ctl [ПАРАМЕТРЫ] КОМАНДА\n"
        "Один обмен со службой Velorn через её управляющий сокет, как у панели.\n"
        "\n"
        "Команды:\n"
        "  status              состояние службы\n"
        "  catalog             состояние и список серверов\n"
        "  connect             включить VPN\n"
        "  disconnect          выключить VPN\n"
        "  request-access      заново запросить доступ\n"
        "  select ID           выбрать сервер ID\n"
        "\n"
        "Параметры:\n"
        "  --socket ПУТЬ       управляющий сокет службы (по умолчанию " +
        built_in_control_socket() +
        ")\n"
        "  --timeout СЕКУНДЫ   сколько ждать каждой части ответа: больше 0 и не больше 70\n"
        "                      (по умолчанию 70, как у панели)\n"
        "  -h, --help          показать эту справку\n"
        "  --version           показать версию\n"
        "\n"
        "Ответ службы выводится одной строкой JSON, сбой — на стандартный поток ошибок.\n"
        "Код выхода: 0 — успех, 1 — сбой, 2 — ошибка в командной строке.\n";
    return tool;
}

constexpr std::array<std::pair<std::string_view, Action>, 6> actions{{
    {"status", Action::status},
    {"catalog", Action::catalog},
    {"connect", Action::connect},
    {"disconnect", Action::disconnect},
    {"request-access", Action::request_access},
    {"select", Action::select},
}};

Action action_of(std::string_view command) {
    for (const auto& [name, action] : actions) {
        if (name == command) return action;
    }
    return Action::status;  // the reader knows no other command
}

// Seconds as scripts write them, "5" or "0.25", counted exactly in
// milliseconds: at most three decimals.
std::optional<std::chrono::milliseconds> parse_timeout(std::string_view text) {
    const auto longest_wait = IpcOptions{}.receive_limit;  // the panel's
    long ms = 0;
    int decimals = -1;  // until the point
    for (const char c : text) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9' || decimals == 3 || ms > longest_wait.count()) return std::nullopt;
        ms = ms * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
    }
    if (text.empty() || text.front() == '.' || decimals == 0) return std::nullopt;
    for (int scale = std::max(decimals, 0); scale < 3; ++scale) ms *= 10;
    if (ms <= 0 || ms > longest_wait.count()) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Tool tool = ctl_tool();
    const cli::Reading reading = cli::read_command_line(tool, argc, argv);
    if (!reading.arguments) return reading.status;
    const cli::Arguments& arguments = *reading.arguments;

    IpcOptions options;
    options.socket_path = arguments.option("--socket").value_or(built_in_control_socket());
    if (const auto timeout = arguments.option("--timeout")) {
        const auto limit = parse_timeout(*timeout);
        if (!limit) {
            return cli::usage_error(tool, "у параметра «--timeout» значение " +
                                              cli::quoted_argument(*timeout) +
                                              ", а нужно число секунд больше 0 и не больше 70");
        }
        options.receive_limit = *limit;
    }
    Request request;
    request.action = action_of(arguments.command);
    if (request.action == Action::select) request.server_id = arguments.positional[0];

    // A service that closes early must give a failure text, not kill us.
    ::signal(SIGPIPE, SIG_IGN);
    auto outcome = ipc(request, options);
    if (!outcome) {
        std::fprintf(stderr, "%s\n", terminal_text(outcome.error()).c_str());
        return 1;
    }
    std::printf("%s\n", terminal_json(write_response(*outcome)).c_str());
    return 0;
}

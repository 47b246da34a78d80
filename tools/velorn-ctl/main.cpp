// velorn-ctl: one exchange with the service from the command line, through
// the same client the panel uses. The reply goes to stdout as one line of
// JSON; a failure goes to stderr worded as the panel would show it. Both have
// what could steer the terminal escaped.
#include <signal.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "daemon/ipc.hpp"
#include "app/build_settings.hpp"
#include "terminal_text.hpp"

namespace {

using namespace velorn;

constexpr const char* usage =
    "Использование: velorn-ctl [--socket ПУТЬ] "
    "status|catalog|connect|disconnect|request-access|select ID\n";

constexpr std::array<std::pair<std::string_view, Action>, 6> commands{{
    {"status", Action::status},
    {"catalog", Action::catalog},
    {"connect", Action::connect},
    {"disconnect", Action::disconnect},
    {"request-access", Action::request_access},
    {"select", Action::select},
}};

struct Invocation {
    IpcOptions ipc;
    Request request;
};

std::optional<Action> parse_command(std::string_view name) {
    for (const auto& [known, action] : commands) {
        if (known == name) return action;
    }
    return std::nullopt;
}

std::optional<Invocation> parse_invocation(int argc, char** argv) {
    Invocation invocation;
    invocation.ipc.socket_path = built_in_control_socket();
    int at = 1;
    if (at + 1 < argc && std::string_view(argv[at]) == "--socket") {
        invocation.ipc.socket_path = argv[at + 1];
        at += 2;
    }
    if (at >= argc) return std::nullopt;
    auto action = parse_command(argv[at++]);
    if (!action) return std::nullopt;
    const int operands = *action == Action::select ? 1 : 0;
    if (argc - at != operands) return std::nullopt;
    invocation.request.action = *action;
    if (operands == 1) invocation.request.server_id = argv[at];
    return invocation;
}

}  // namespace

int main(int argc, char** argv) {
    auto invocation = parse_invocation(argc, argv);
    if (!invocation) {
        std::fputs(usage, stderr);
        return 2;
    }
    // A service that closes early must give a failure text, not kill us.
    ::signal(SIGPIPE, SIG_IGN);
    auto outcome = ipc(invocation->request, invocation->ipc);
    if (!outcome) {
        std::fprintf(stderr, "%s\n", terminal_text(outcome.error()).c_str());
        return 1;
    }
    std::printf("%s\n", terminal_text(write_response(*outcome)).c_str());
    return 0;
}

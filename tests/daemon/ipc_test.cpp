#include "daemon/ipc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cctype>
#include <string>
#include <vector>

#include "daemon/scripted_service.hpp"
#include "daemon/socket_io.hpp"
#include "support/test_support.hpp"

namespace velorn {
namespace {

using test::Script;
using test::ScriptedService;
using test::TempDir;

const std::string eof_text = "EOF while parsing a value at line 1 column 0";

struct IpcCase {
    const char* name;
    Script script;
    // Exactly one of the two: the Response, or the failure text.
    std::optional<Response> response;
    std::string failure;
};

Response ok_with_error(std::string error) {
    return Response{true, std::move(error), {}, {}};
}

std::vector<IpcCase> ipc_cases() {
    const std::string long_text(20'000, 'x');
    // A reply ends at its first newline or at the close of the connection. The bytes \xff\xff
    // after the first line are not valid UTF-8, yet that row succeeds, so only the first line is
    // checked. A reply with ok false becomes a failure carrying its error text: an empty one stays
    // empty, and a missing one gives unknown_error_text.
    return {
        {"plain reply", {{"{\"ok\":true}\n"}}, Response{true, {}, {}, {}}, ""},
        {"reply in pieces",
         {{"{\"ok\":tr", "ue,\"err", "or\":\"Пр", "\xd0\xb8", "вет\"}\n"}},
         ok_with_error("Привет"),
         ""},
        {"reply longer than one read chunk",
         {{"{\"ok\":true,\"error\":\"" + long_text + "\"}\n"}},
         ok_with_error(long_text),
         ""},
        {"second line never looked at",
         {{"{\"ok\":true}\n{\"ok\":false}\n\xff\xff"}},
         Response{true, {}, {}, {}},
         ""},
        {"no newline, then close", {{"{\"ok\":true}"}}, Response{true, {}, {}, {}}, ""},
        {"close without answer", {{}}, std::nullopt, eof_text},
        {"not UTF-8",
         {{"{\"ok\":true,\"error\":\"\xc3\x28\"}\n"}},
         std::nullopt,
         invalid_utf8_text},
        {"refused with reason",
         {{"{\"ok\":false,\"error\":\"Сервер занят\"}\n"}},
         std::nullopt,
         "Сервер занят"},
        {"refused with empty reason", {{"{\"ok\":false,\"error\":\"\"}\n"}}, std::nullopt, ""},
        {"refused without reason", {{"{\"ok\":false}\n"}}, std::nullopt, unknown_error_text},
        {"refused reply's catalogue dropped",
         {{"{\"ok\":false,\"servers\":[]}\n"}},
         std::nullopt,
         unknown_error_text},
    };
}

class IpcTable : public ::testing::TestWithParam<IpcCase> {};

TEST_P(IpcTable, GivesTheReplyOrItsFailureText) {
    const IpcCase& row = GetParam();
    TempDir dir;
    const auto socket = dir.path() / "control.sock";
    ScriptedService service(socket, row.script);

    auto outcome = ipc(Request::status(), IpcOptions{socket.string()});

    // The optional decides the branch, since an empty failure text is itself a valid expectation
    // in the row refused with empty reason.
    if (row.response) {
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, *row.response);
    } else {
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), row.failure);
    }
    EXPECT_THAT(service.finish(), ::testing::ElementsAre("{\"action\":\"status\"}\n"));
}

INSTANTIATE_TEST_SUITE_P(Replies, IpcTable, ::testing::ValuesIn(ipc_cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // Row names contain spaces, commas and apostrophes, which GoogleTest does not take. The
        // cast matters because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

TEST(Ipc, SendsTheRequestTextAndOneNewline) {
    TempDir dir;
    const auto socket = dir.path() / "control.sock";
    ScriptedService service(socket, {{"{\"ok\":true}\n"}});
    ASSERT_TRUE(ipc(Request::select("germany"), IpcOptions{socket.string()}).ok());
    auto received = service.finish();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "{\"action\":\"select\",\"server_id\":\"germany\"}\n");
    // The JSON text is 41 bytes, and the newline makes 42.
    EXPECT_EQ(received[0].size(), 42u);
}

TEST(Ipc, UnreachableServiceGivesTheInstallHint) {
    TempDir dir;
    // A socket file nobody listens on, and no file at all.
    const auto stale = dir.path() / "stale.sock";
    { ScriptedService gone(stale, {}); }
    // The system reports different errors for these two paths, but the caller must see the same
    // hint for both.
    for (const auto& path : {stale, dir.path() / "absent.sock"}) {
        auto outcome = ipc(Request::status(), IpcOptions{path.string()});
        ASSERT_FALSE(outcome.ok()) << path;
        EXPECT_EQ(outcome.error(), service_unreachable_text) << path;
    }
}

TEST(Ipc, SilentServiceRunsIntoTheReceiveLimit) {
    TempDir dir;
    const auto socket = dir.path() / "control.sock";
    ScriptedService service(socket, Script{{}, true, {}});
    IpcOptions options{socket.string(), std::chrono::milliseconds(200)};

    auto outcome = ipc(Request::status(), options);

    ASSERT_FALSE(outcome.ok());
    // Error 11 is EAGAIN on Linux, which a blocking receive returns when its time limit, here 200
    // ms, runs out.
    EXPECT_EQ(outcome.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(Ipc, ReplyPastTheLimitIsRefused) {
    TempDir dir;
    const auto socket = dir.path() / "control.sock";
    // Leading spaces are allowed in JSON, so this reply would read well; its 20,012 bytes against
    // a limit of 16,384 are the sole reason to refuse it.
    ScriptedService service(socket,
                            Script{{std::string(20'000, ' ') + "{\"ok\":true}\n"}, true, {}});
    IpcOptions options{socket.string()};
    options.reply_limit = 16'384;

    auto outcome = ipc(Request::status(), options);

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), reply_too_long_text);
}

TEST(SocketIo, WriteToAClosedPeerGivesBrokenPipe) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    UniqueFd ours(ends[0]);
    { UniqueFd theirs(ends[1]); }
    auto sent = write_all(ours.get(), "{\"action\":\"status\"}");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace velorn

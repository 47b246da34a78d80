// velorn-sim and velorn-ctl as the processes they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "daemon/child_process.hpp"
#include "daemon/ipc.hpp"
#include "daemon/scripted_service.hpp"
#include "support/test_support.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Finished;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Polls `ready` until it holds or a generous deadline passes.
template <class Ready>
bool eventually(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Looks only at the file's type. A socket file left by a process that has gone passes too, so this
// suits only paths that were free before the sim started.
bool is_listening(const fs::path& socket) {
    return fs::is_socket(socket);
}

Finished ctl(const fs::path& socket, std::vector<std::string> args, const fs::path& dir) {
    // Puts the program name and socket option in front of the arguments, so a test passes just the
    // command and whatever follows it.
    args.insert(args.begin(), {"velorn-ctl", "--socket", socket.string()});
    return test::run_tool(std::move(args), dir);
}

// The newline that ends the text adds no empty last entry: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Follows one sim from start to stop and compares its log with the exact list of requests sent, so
// every call of ctl() in this test must have its line in the expected list.
TEST(Tools, SimWalksToConnectedAndLogsEveryRequest) {
    TempDir dir;
    const fs::path socket = dir.path() / "run" / "velorn" / "control.sock";
    const fs::path log = dir.path() / "requests.log";
    // Needed because the sim does not create the folder for its socket.
    fs::create_directories(socket.parent_path());
    Child sim({"velorn-sim", "--socket", socket.string(), "--log", log.string()}, dir.path(),
              "sim");
    ASSERT_TRUE(eventually([&] { return is_listening(socket); }));

    Finished connected = ctl(socket, {"connect"}, dir.path());
    EXPECT_EQ(connected.exit_code, 0) << connected.err;
    EXPECT_THAT(connected.out, HasSubstr("\"desired_connected\":true"));
    // How many status calls it takes depends on timing. They are counted because each one leaves a
    // line in the log.
    int polls = 0;
    EXPECT_TRUE(eventually([&] {
        ++polls;
        return ctl(socket, {"status"}, dir.path()).out.find("\"phase\":\"connected\"") !=
               std::string::npos;
    }));

    // An unknown server is refused by the service, not by the command line check, so the exit code
    // is 1 and the request still appears in the log.
    Finished unknown = ctl(socket, {"select", "nowhere"}, dir.path());
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "Сервер «nowhere» не найден\n");
    EXPECT_EQ(unknown.out, "");
    Finished catalog = ctl(socket, {"catalog"}, dir.path());
    EXPECT_EQ(catalog.exit_code, 0);
    EXPECT_THAT(catalog.out, HasSubstr("\"id\":\"germany\""));

    // Stopped before the log is read, so no later write can change it. A stop by signal counts as
    // a normal end: exit code 0, silent stderr and the socket file removed.
    Finished stopped = sim.stop(SIGTERM);
    EXPECT_EQ(stopped.exit_code, 0);
    EXPECT_EQ(stopped.err, "");
    EXPECT_FALSE(fs::exists(socket));

    std::vector<std::string> expected{"{\"action\":\"connect\"}"};
    // With three polls, for example, three status lines stand between the connect and the select.
    expected.insert(expected.end(), polls, "{\"action\":\"status\"}");
    expected.push_back("{\"action\":\"select\",\"server_id\":\"nowhere\"}");
    expected.push_back("{\"action\":\"catalog\"}");
    EXPECT_EQ(lines_of(test::read_file(log)), expected);
}

// One call of the tool with the exit code it must give. Only the start of stderr is compared, as
// more text may follow the part that matters.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
};

// Exit code 2 means the command line was rejected; 1 means it was accepted but the request failed.
// Nothing listens on any socket here, so the last row gets as far as the connection and fails
// there.
TEST(Tools, CtlNamesWhatIsWrongWithItsCommandLine) {
    TempDir dir;
    const std::string absent = (dir.path() / "absent.sock").string();
    // The timeout rows mark the edges of the range: 0 and 70.001 are refused, while the last row's
    // 70 is accepted. That row also shows that options may follow the command.
    const std::vector<CommandLineCase> cases{
        {"no command", {}, 2, "velorn-ctl: не задана команда\n\nИспользование: velorn-ctl"},
        {"unknown command", {"fly"}, 2, "velorn-ctl: неизвестная команда «fly»\n"},
        {"select without id", {"select"}, 2, "velorn-ctl: не задан аргумент ID\n"},
        {"extra operand", {"status", "now"}, 2, "velorn-ctl: лишний аргумент «now»\n"},
        {"socket without path",
         {"status", "--socket"},
         2,
         "velorn-ctl: у параметра «--socket» нет значения\n"},
        {"timeout zero",
         {"--timeout=0", "status"},
         2,
         "velorn-ctl: у параметра «--timeout» значение «0»"},
        {"timeout over the panel's",
         {"--timeout", "70.001", "status"},
         2,
         "velorn-ctl: у параметра «--timeout» значение «70.001»"},
        {"timeout not a number",
         {"--timeout", "5s", "status"},
         2,
         "velorn-ctl: у параметра «--timeout» значение «5s»"},
        {"no service, options after the command",
         {"status", "--socket=" + absent, "--timeout", "70"},
         1,
         std::string(service_unreachable_text) + "\n"},
    };
    for (const auto& row : cases) {
        // Built by hand instead of through ctl(), which would add a socket option to every row and
        // so spoil the one with no arguments.
        std::vector<std::string> argv{"velorn-ctl"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Finished run = test::run_tool(argv, dir.path());
        EXPECT_EQ(run.exit_code, row.exit_code) << row.name;
        EXPECT_THAT(run.err, StartsWith(row.err_start)) << row.name;
        EXPECT_EQ(run.out, "") << row.name;
    }
}

TEST(Tools, CtlTimeoutShortensTheWaitForAServiceThatNeverAnswers) {
    TempDir dir;
    const fs::path socket = dir.path() / "control.sock";
    // With this fault the sim accepts the request but gives no answer, so only the client's own
    // timeout can end the call.
    Child sim({"velorn-sim", "--socket", socket.string(), "--fault", "hang"}, dir.path(), "sim");
    ASSERT_TRUE(eventually([&] { return is_listening(socket); }));
    // Taken after the sim is up, so its start does not count towards the measured time.
    const auto start = std::chrono::steady_clock::now();
    Finished run = ctl(socket, {"status", "--timeout", "0.3"}, dir.path());
    // Far below the 70 s the panel waits, which the option replaces.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 1);
    // 11 is EAGAIN on Linux, which a blocking socket read returns when its receive timeout runs
    // out.
    EXPECT_THAT(run.err, HasSubstr("(os error 11)"));
    EXPECT_EQ(sim.stop(SIGTERM).exit_code, 0);
}

TEST(Tools, SimMakesNoFolderForItsSocket) {
    TempDir dir;
    const fs::path folder = dir.path() / "absent";
    Child sim({"velorn-sim", "--socket", (folder / "control.sock").string()}, dir.path(), "sim");
    // Signal 0 ends no process, so the exit code 1 is the sim's own decision to give up.
    Finished refused = sim.stop(0);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("absent/control.sock: "));
    EXPECT_FALSE(fs::exists(folder));
}

// One fault of the sim and what the ctl must make of it. Stdout is compared by its start and
// stderr by a part, since the full text of a parse error depends on where parsing stopped.
struct FaultCase {
    const char* fault;
    int exit_code;
    std::string out_start;
    std::string err;  // a part of stderr
};

TEST(Tools, SimFaultsReachTheCtlAsThePanelWouldShowThem) {
    const std::vector<FaultCase> cases{
        {"pieces", 0, "{\"ok\":true", ""},
        {"close", 1, "", "EOF while parsing a value at line 1 column 0\n"},
        {"non-utf8", 1, "", std::string(invalid_utf8_text) + "\n"},
        {"refuse", 1, "", std::string(unknown_error_text) + "\n"},
        {"malformed", 1, "", " at line 1 column "},
    };
    // The fault is fixed when the sim starts, so each row runs a fresh one in its own folder.
    for (const auto& row : cases) {
        TempDir dir;
        const fs::path socket = dir.path() / "control.sock";
        Child sim({"velorn-sim", "--socket", socket.string(), "--fault", row.fault}, dir.path(),
                  "sim");
        ASSERT_TRUE(eventually([&] { return is_listening(socket); })) << row.fault;
        Finished run = ctl(socket, {"status"}, dir.path());
        EXPECT_EQ(run.exit_code, row.exit_code) << row.fault;
        EXPECT_THAT(run.out, StartsWith(row.out_start)) << row.fault;
        EXPECT_THAT(run.err, HasSubstr(row.err)) << row.fault;
        // The other tests stop the sim with SIGTERM; this covers SIGINT, which must end it just as
        // cleanly even after a fault.
        EXPECT_EQ(sim.stop(SIGINT).exit_code, 0) << row.fault;
    }
}

// Whatever the service says reaches the terminal without a character that
// could steer it: in a failure, title, colour and cursor sequences, NUL, DEL
// and C1 show as \xNN; tab, line feed, backslashes and ordinary text stay as
// they are. A reply keeps JSON's escapes.
TEST(Tools, CtlEscapesWhatCouldSteerTheTerminal) {
    struct Case {
        const char* name;
        std::string reply;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases{
        {"refusal with escapes",
         R"({"ok":false,"error":"\u001b]0;title\u0007 \u001b[31mred\u0000cut\u007f\u009b2J"})", "",
         "\\x1b]0;title\\x07 \\x1b[31mred\\x00cut\\x7f\\x9b2J\n"},
        {"tab and line feed pass", R"({"ok":false,"error":"a\tb\nc\rd"})", "", "a\tb\nc\\x0dd\n"},
        {"ordinary text unchanged", R"({"ok":false,"error":"Ошибка: C:\\путь «x»"})", "",
         "Ошибка: C:\\путь «x»\n"},
        // The reply stays JSON: DEL and C1 in JSON's own escapes, as C0.
        {"reply with DEL and C1",
         R"({"ok":true,"status":{"daemon_version":"1\u007f\u0085\u009b","desired_connected":false,"phase":"\u001b[2J","server_id":"«\\x85»","access":"new","rx_bytes":0,"tx_bytes":0}})",
         R"({"ok":true,"status":{"daemon_version":"1\u007f\u0085\u009b","desired_connected":false,"phase":"\u001b[2J","server_id":"«\\x85»","access":"new","rx_bytes":0,"tx_bytes":0}})"
         "\n",
         ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path socket = dir.path() / "control.sock";
        // The script sets neither hang nor gate, so the reply goes out as soon as the request line
        // is in, and the connection then closes.
        test::ScriptedService service(socket, {.pieces = {row.reply + "\n"}});
        Finished run = ctl(socket, {"status"}, dir.path());
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        service.finish();
    }
}

TEST(Tools, SimReplacesAStaleSocketButNoOtherFile) {
    TempDir dir;
    const fs::path socket = dir.path() / "control.sock";
    { test::ScriptedService gone(socket, {}); }  // leaves its socket file behind
    // Closing a Unix socket does not delete its file. Without this check the test could pass with
    // nothing there to replace.
    ASSERT_TRUE(fs::is_socket(socket));
    {
        Child sim({"velorn-sim", "--socket", socket.string()}, dir.path(), "sim");
        // is_listening() would be true at once because of the stale file, so a status call that
        // succeeds shows that the new sim has taken over the path.
        EXPECT_TRUE(eventually([&] { return ctl(socket, {"status"}, dir.path()).exit_code == 0; }));
        EXPECT_EQ(sim.stop(SIGTERM).exit_code, 0);
    }

    // The second half gives the sim a path held by an ordinary file. It must exit with 1, name the
    // file and leave its content as it was.
    const fs::path regular = dir.path() / "notes.txt";
    test::write_file(regular, "keep me");
    Child sim({"velorn-sim", "--socket", regular.string()}, dir.path(), "sim-refused");
    Finished refused = sim.stop(0);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("notes.txt"));
    EXPECT_EQ(test::read_file(regular), "keep me");
}

}  // namespace
}  // namespace velorn

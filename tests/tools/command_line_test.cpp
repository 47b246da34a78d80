// The one command-line reader of the tools, and the three tools as their
// users first meet them: help, version and a mistake.
#include "command_line/command_line.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "install/process_run.hpp"
#include "support/test_support.hpp"
#include "velorn/version.hpp"

namespace velorn::cli {
namespace {

using Kind = Parsed::Kind;
using Options = std::map<std::string, std::string, std::less<>>;

// Shaped like the real tools: options for every command, a command with an
// operand, and one whose own "--version" clashes with the version flag.
const Tool tool{
    .name = "tool",
    .usage = "usage\n",
    .options = {"--socket"},
    .commands = {{.name = "plain"},
                 {.name = "pick", .operands = {"ID"}},
                 {.name = "sign",
                  .options = {"--key", "--version"},
                  .required = {"--key"},
                  .operands = {"FILE"}}},
};

// The fields after `kind` have defaults, so a row stops where its outcome does: help and version
// rows at the kind, faults at the message, and runs go on to the arguments.
struct ParseCase {
    const char* name;
    std::vector<std::string> words;
    Kind kind;
    std::string error = "";  // or, for a run:
    std::string_view command = "";
    Options options = {};
    std::vector<std::string> positional = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

// Holds no state and only carries the row to the test body.
class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheLineOrNamesTheFault) {
    const ParseCase& row = GetParam();
    const Parsed parsed = parse(tool, row.words);
    // Kind and message are compared for every row, so a run, help or version must also leave the
    // error empty.
    EXPECT_EQ(parsed.kind, row.kind);
    EXPECT_EQ(parsed.error, row.error);
    // What the arguments hold after anything but a run is left open.
    if (row.kind != Kind::run) return;
    EXPECT_EQ(parsed.arguments.command, row.command);
    // Options are a sorted map, so their order on the line does not count; the order of positional
    // words does.
    EXPECT_EQ(parsed.arguments.options, row.options);
    EXPECT_EQ(parsed.arguments.positional, row.positional);
}

// The rows fix which reading wins. An option splits at its first equals sign, so "--socket=/s=x"
// gives "/s=x", and without one it takes the next word, even "--help". After "--" no word is an
// option, though the first may still be the command. Help beats faults elsewhere on the line, and
// an unknown command is named before an unknown option. "--version" takes a value when the command
// is `sign`, even if written before it, and is the version flag for `plain`. The names become
// parts of test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tool, Parse,
    testing::Values(
        ParseCase{"OptionAfterCommand",
                  {"pick", "a", "--socket", "/s"},
                  Kind::run,
                  "",
                  "pick",
                  {{"--socket", "/s"}},
                  {"a"}},
        ParseCase{"OptionBeforeCommandWithEquals",
                  {"--socket=/s=x", "pick", "a"},
                  Kind::run,
                  "",
                  "pick",
                  {{"--socket", "/s=x"}},
                  {"a"}},
        ParseCase{"EmptyValue", {"--socket=", "plain"}, Kind::run, "", "plain", {{"--socket", ""}}},
        ParseCase{"ValueLikeAnOption",
                  {"--socket", "--help", "plain"},
                  Kind::run,
                  "",
                  "plain",
                  {{"--socket", "--help"}}},
        ParseCase{"DashesEndOptions", {"pick", "--", "-x"}, Kind::run, "", "pick", {}, {"-x"}},
        ParseCase{"CommandAfterDashes",
                  {"--", "pick", "--socket"},
                  Kind::run,
                  "",
                  "pick",
                  {},
                  {"--socket"}},
        ParseCase{"LoneDashIsAnOperand", {"pick", "-"}, Kind::run, "", "pick", {}, {"-"}},
        ParseCase{"VersionOfTheCommand",
                  {"--version", "2", "sign", "--key", "k", "f"},
                  Kind::run,
                  "",
                  "sign",
                  {{"--key", "k"}, {"--version", "2"}},
                  {"f"}},
        ParseCase{"HelpWinsOverFaults", {"fly", "--bogus", "-h"}, Kind::help},
        ParseCase{"LongHelp", {"pick", "--help"}, Kind::help},
        ParseCase{"VersionAlone", {"--version"}, Kind::version},
        ParseCase{"VersionBesideACommandWithoutIt", {"plain", "--version"}, Kind::version},
        ParseCase{"HelpWithAValue",
                  {"--help=yes"},
                  Kind::usage_error,
                  "параметр «--help» пишется без значения"},
        ParseCase{"NoCommand", {"--socket", "/s"}, Kind::usage_error, "не задана команда"},
        ParseCase{"UnknownCommandFirst",
                  {"fly", "--bogus"},
                  Kind::usage_error,
                  "неизвестная команда «fly»"},
        ParseCase{"UnknownOption",
                  {"plain", "--bogus=1"},
                  Kind::usage_error,
                  "неизвестный параметр «--bogus»"},
        ParseCase{"ShortOption", {"plain", "-s"}, Kind::usage_error, "неизвестный параметр «-s»"},
        ParseCase{"MissingValue",
                  {"plain", "--socket"},
                  Kind::usage_error,
                  "у параметра «--socket» нет значения"},
        ParseCase{"GivenTwice",
                  {"--socket=a", "plain", "--socket", "b"},
                  Kind::usage_error,
                  "параметр «--socket» задан дважды"},
        ParseCase{"AnotherCommandsOption",
                  {"pick", "--key", "k", "a"},
                  Kind::usage_error,
                  "у команды «pick» нет параметра «--key»"},
        ParseCase{"MissingOperand", {"pick"}, Kind::usage_error, "не задан аргумент ID"},
        ParseCase{"ExtraOperand", {"pick", "a", "b"}, Kind::usage_error, "лишний аргумент «b»"},
        ParseCase{"MissingRequiredOption",
                  {"sign", "f", "--version", "2"},
                  Kind::usage_error,
                  "не задан параметр «--key»"},
        ParseCase{"VersionOfTheCommandWithoutValue",
                  {"sign", "--key", "k", "f", "--version"},
                  Kind::usage_error,
                  "у параметра «--version» нет значения"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no commands declared, the first bare word is not looked up as a command: "status" is
// reported as an extra operand, not as an unknown command.
TEST(Parse, ToolWithoutCommandsTakesNoOperands) {
    const Tool plain{.name = "plain", .usage = "usage\n", .options = {"--log"}};
    const std::vector<std::string> good{"--log", "f"};
    EXPECT_EQ(parse(plain, good).arguments.options, (Options{{"--log", "f"}}));
    const std::vector<std::string> extra{"--log=f", "status"};
    EXPECT_EQ(parse(plain, extra).error, "лишний аргумент «status»");
}

TEST(QuotedArgument, BoundsAndShowsWhatTheUserTyped) {
    // Each of these letters takes two bytes in UTF-8, so the text is 70 characters but 140 bytes.
    // This tells a limit in characters from one in bytes.
    const std::string cyrillic_70 = [] {
        std::string text;
        for (int i = 0; i < 70; ++i) text += "ж";
        return text;
    }();
    // Up to 64 characters are shown whole. Longer text keeps 63 and gains an ellipsis, 64 again;
    // for the Cyrillic row that is 63 * 2 = 126 bytes, so no letter is cut in half. Control
    // characters and a byte that is not valid UTF-8 each become U+FFFD, while the printable "[31m"
    // after the escape stays.
    const struct {
        std::string argument, shown;
    } cases[] = {
        {"abc", "«abc»"},
        {"", "«»"},
        {"\x1b[31m\x7f", "«\uFFFD[31m\uFFFD»"},
        {"a\xff", "«a\uFFFD»"},
        {std::string(64, 'x'), "«" + std::string(64, 'x') + "»"},
        {std::string(100'000, 'x'), "«" + std::string(63, 'x') + "…»"},
        {cyrillic_70, "«" + cyrillic_70.substr(0, 63 * 2) + "…»"},
    };
    for (const auto& row : cases) EXPECT_EQ(quoted_argument(row.argument), row.shown) << row.shown;
}

// A status of -1 stands for a tool that did not start or did not exit by itself, which no expected
// status equals.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun run(const std::string& name, const std::string& word) {
    const auto ran = run_captured({(test::bin_dir() / name).string(), word});
    // The reason for a failed start goes into `err`, where the comparisons of that text will show
    // it.
    if (!ran) return {-1, "", ran.error()};
    // WEXITSTATUS has a meaning only after a normal exit, so a tool ended by a signal must not
    // reach it.
    return {WIFEXITED(ran->wait_status) ? WEXITSTATUS(ran->wait_status) : -1, ran->out, ran->err};
}

TEST(Tools, HelpVersionAndAMistakeAlike) {
    // A std::string rather than the literal's pointer, so that the expected texts below can be
    // joined with +.
    for (const std::string name : {"velorn-ctl", "velorn-sim", "velorn-release"}) {
        const ToolRun help = run(name, "--help");
        EXPECT_EQ(help.status, 0) << name;
        // Only the opening word is fixed, as each tool has a usage text of its own.
        EXPECT_TRUE(help.out.starts_with("Использование:")) << name << ": " << help.out;
        EXPECT_EQ(help.err, "") << name;
        EXPECT_EQ(run(name, "-h").out, help.out) << name;

        const ToolRun version = run(name, "--version");
        EXPECT_EQ(version.status, 0) << name;
        // VELORN_VERSION is a string literal, joined to its neighbours at compile time; the line
        // must hold nothing beyond name and version.
        EXPECT_EQ(version.out, name + " " VELORN_VERSION "\n");

        const ToolRun mistake = run(name, "--bogus");
        // Status 2 tells a mistake in the command line from the 0 of help and version.
        EXPECT_EQ(mistake.status, 2) << name;
        EXPECT_EQ(mistake.out, "") << name;
        // The usage after the message must be the same text that "--help" printed, so `help` has
        // to be run first. It goes to stderr here, leaving stdout empty for whoever reads the
        // tool's output.
        EXPECT_EQ(mistake.err, name + ": неизвестный параметр «--bogus»\n\n" + help.out) << name;
    }
}

}  // namespace
}  // namespace velorn::cli

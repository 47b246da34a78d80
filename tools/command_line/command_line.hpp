// The command line of every tool, read one way: options before or after the
// command word, "--name VALUE" and "--name=VALUE", "--" before operands that
// start with a dash, -h/--help and --version. A usage error names the
// argument. Written here rather than taken from a library because the texts,
// errors included, are Russian like the rest of the product.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorn::cli {

// Every option named here takes exactly one value.
struct Command {
    std::string_view name{};                   // the command word
    std::vector<std::string_view> options{};   // its own options, beside the tool's
    std::vector<std::string_view> required{};  // those it cannot do without
    std::vector<std::string_view> operands{};  // names of its positional arguments, all needed
};

struct Tool {
    std::string_view name{};                  // the program, as --version and errors show it
    std::string usage{};                      // the whole help text, ending in a newline
    std::vector<std::string_view> options{};  // options every command takes
    std::vector<Command> commands{};          // none: the tool takes no command word
};

struct Arguments {
    std::string_view command{};  // empty for a tool without commands
    std::map<std::string, std::string, std::less<>> options{};
    std::vector<std::string> positional{};

    std::optional<std::string> option(std::string_view name) const;
};

struct Parsed {
    enum class Kind { run, help, version, usage_error };
    Kind kind = Kind::run;
    Arguments arguments{};  // for run
    std::string error{};    // for usage_error: what is wrong, without the tool's name
};

Parsed parse(const Tool& tool, std::span<const std::string> words);

// What main gets: the arguments to run with, or, once help, the version or a
// usage error has been printed, the exit status (0 or 2).
struct Reading {
    std::optional<Arguments> arguments{};
    int status = 0;
};

Reading read_command_line(const Tool& tool, int argc, const char* const* argv);

inline constexpr int usage_status = 2;

// For a value the tool itself refuses: "NAME: TEXT" and the usage on
// standard error; gives the usage status.
int usage_error(const Tool& tool, std::string_view text);

// An argument as an error message quotes it: in «», at most 64 characters,
// with control characters and broken UTF-8 made visible as replacements.
std::string quoted_argument(std::string_view argument);

}  // namespace velorn::cli

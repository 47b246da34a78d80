// The command line of one subcommand: options that each take one value
// ("--key PATH"), then positional arguments.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorn::release {

struct Arguments {
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> positional;

    std::optional<std::string> option(std::string_view name) const;
};

struct Syntax {
    std::vector<std::string_view> options;   // every option this command knows
    std::vector<std::string_view> required;  // those it cannot do without
    std::size_t positional = 0;              // exactly this many
};

// Nothing when the words do not fit `syntax`: an unknown option, an option
// without its value or given twice, a missing required option, or another
// number of positional arguments.
std::optional<Arguments> parse_arguments(std::span<const std::string> words, const Syntax& syntax);

}  // namespace velorn::release

/*
 * Sorts a subcommand's words into options and positional arguments in one pass, then checks the
 * result against the syntax. Options and positional words may be mixed in any order.
 */
#include "arguments.hpp"

#include <algorithm>

namespace velorn::release {

std::optional<std::string> Arguments::option(std::string_view name) const {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

namespace {

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<Arguments> parse_arguments(std::span<const std::string> words, const Syntax& syntax) {
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!word.starts_with("--")) {
            arguments.positional.push_back(word);
            continue;
        }
        // The last word cannot be an option, as no value follows it.
        if (!contains(syntax.options, word) || i + 1 == words.size()) return std::nullopt;
        // The next word is taken as the value even if it starts with "--"; emplace refuses a
        // repeated name.
        if (!arguments.options.emplace(word, words[++i]).second) return std::nullopt;
    }
    for (const auto name : syntax.required) {
        if (!arguments.option(name)) return std::nullopt;
    }
    if (arguments.positional.size() != syntax.positional) return std::nullopt;
    return arguments;
}

}  // namespace velorn::release

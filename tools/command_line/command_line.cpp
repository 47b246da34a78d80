/*
 * Turns the words after the program name into arguments to run with, a request for help or the
 * version, or a usage error. command_position first finds the command word, because which options
 * take a value depends on the command; Reader then walks the words once and gathers options and
 * operands. The first fault is kept while reading goes on, so a later --help still wins.
 * read_command_line prints whatever is not a run and gives the exit status.
 */
#include "command_line/command_line.hpp"

#include <algorithm>
#include <cstdio>

#include "velorn/utf8.hpp"
#include "velorn/version.hpp"

namespace velorn::cli {

std::optional<std::string> Arguments::option(std::string_view name) const {
    const auto found = options.find(name);
    // An option given as "--name=" is found with an empty value, which differs from nothing.
    if (found == options.end()) return std::nullopt;
    return found->second;
}

namespace {

constexpr std::string_view help_option = "--help";
constexpr std::string_view version_option = "--version";

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

const Command* find_command(const Tool& tool, std::string_view name) {
    for (const Command& command : tool.commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

bool takes_value(const Tool& tool, const Command* command, std::string_view name) {
    return contains(tool.options, name) || (command && contains(command->options, name));
}

bool takes_value_in_some_command(const Tool& tool, std::string_view name) {
    return std::any_of(tool.commands.begin(), tool.commands.end(),
                       [&](const Command& command) { return contains(command.options, name); });
}

bool is_option(std::string_view word) {
    // A lone "-" is an operand. "--" passes this test, so callers treat it separately.
    return word.size() > 1 && word.front() == '-';
}

std::string_view option_name(std::string_view word) {
    return word.substr(0, word.find('='));
}

// Where the command word stands: the first operand, skipping the values of
// options. Whether "--version" has a value depends on the command, so the
// caller tries both ways.
std::optional<std::size_t> command_position(const Tool& tool, std::span<const std::string> words,
                                            bool version_takes_value) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word == "--") return i + 1 < words.size() ? std::optional(i + 1) : std::nullopt;
        if (!is_option(word)) return i;
        if (word.find('=') != std::string_view::npos) continue;
        // The command is not known yet, so an option of any command counts as taking a value. In
        // "--socket a status", where --socket takes one, i jumps from 0 to 2 and "status" is the
        // command.
        const bool has_value = word == version_option ? version_takes_value
                                                      : takes_value(tool, nullptr, word) ||
                                                            takes_value_in_some_command(tool, word);
        if (has_value) ++i;
    }
    return std::nullopt;
}

std::optional<std::size_t> command_position(const Tool& tool, std::span<const std::string> words) {
    if (tool.commands.empty()) return std::nullopt;
    // "--version" is the version of the tool unless the command takes it.
    const auto with_value = command_position(tool, words, true);
    // Accepted only if the command found this way lists --version itself. For "--version status"
    // this pass skips "status" and finds nothing; the second pass gives 1.
    if (with_value) {
        const Command* command = find_command(tool, words[*with_value]);
        if (command && contains(command->options, version_option)) return with_value;
    }
    return command_position(tool, words, false);
}

class Reader {
  public:
    Reader(const Tool& tool, std::span<const std::string> words)
        : tool_(tool), words_(words), command_at_(command_position(tool, words)) {
        // Stays null for an unknown word; read_word reports that when it gets there.
        if (command_at_) command_ = find_command(tool, words[*command_at_]);
    }

    Parsed read() {
        // read_word returns the last position it used, so the increment moves past an option's
        // value.
        for (std::size_t i = 0; i < words_.size(); ++i) i = read_word(i);
        // Help comes before the version, and both before any fault found.
        if (help_) return {.kind = Parsed::Kind::help};
        if (version_) return {.kind = Parsed::Kind::version};
        if (error_.empty()) check_complete();
        if (!error_.empty()) return {.kind = Parsed::Kind::usage_error, .error = error_};
        if (command_) arguments_.command = command_->name;
        return {.kind = Parsed::Kind::run, .arguments = std::move(arguments_)};
    }

  private:
    // Reads the word at `i`, and its value when it takes one; gives the
    // position of the last word it used.
    std::size_t read_word(std::size_t i) {
        const std::string& word = words_[i];
        // Tested before anything else: the command word may follow "--" and must not land among
        // the operands. An empty command_at_ equals no position.
        if (i == command_at_) {
            if (!command_) refuse("неизвестная команда " + quoted_argument(word));
        } else if (operands_only_ || !is_option(word)) {
            arguments_.positional.push_back(word);
        } else if (word == "--") {
            operands_only_ = true;
        } else if (word == "-h") {
            help_ = true;
        } else {
            return read_option(i);
        }
        return i;
    }

    std::size_t read_option(std::size_t i) {
        const std::string& word = words_[i];
        const std::string_view name = option_name(word);
        // Only a word with "=" is longer than its name; "--name=" counts as an inline empty value.
        const bool inline_value = name.size() < word.size();
        if (!word.starts_with("--")) {
            refuse("неизвестный параметр " + quoted_argument(word));
        } else if (takes_value(tool_, command_, name)) {
            if (!inline_value && i + 1 == words_.size()) {
                refuse("у параметра " + quoted_argument(name) + " нет значения");
                return i;
            }
            // The next word is taken as it stands, even with a leading dash: "--timeout --help"
            // gives the value "--help".
            std::string value = inline_value ? word.substr(name.size() + 1) : words_[++i];
            // emplace leaves an existing entry alone and gives false, which is how a repeat is
            // noticed.
            if (!arguments_.options.emplace(name, std::move(value)).second) {
                refuse("параметр " + quoted_argument(name) + " задан дважды");
            }
        } else if (name == help_option || name == version_option) {
            if (inline_value) {
                refuse("параметр " + quoted_argument(name) + " пишется без значения");
            } else {
                (name == help_option ? help_ : version_) = true;
            }
        } else if (command_ && takes_value_in_some_command(tool_, name)) {
            refuse("у команды " + quoted_argument(command_->name) + " нет параметра " +
                   quoted_argument(name));
        } else {
            refuse("неизвестный параметр " + quoted_argument(name));
        }
        return i;
    }

    void check_complete() {
        if (!tool_.commands.empty() && !command_at_) return refuse("не задана команда");
        // Without a command no operand is allowed. With one operand "ID" expected, giving none
        // names "ID" and giving two quotes the second.
        const std::size_t expected = command_ ? command_->operands.size() : 0;
        const auto& operands = arguments_.positional;
        if (operands.size() > expected)
            return refuse("лишний аргумент " + quoted_argument(operands[expected]));
        if (operands.size() < expected) {
            return refuse("не задан аргумент " + std::string(command_->operands[operands.size()]));
        }
        if (!command_) return;
        for (const auto name : command_->required) {
            if (!arguments_.option(name))
                return refuse("не задан параметр " + quoted_argument(name));
        }
    }

    // Keeps the first fault: the one a reader meets first on the line.
    void refuse(std::string text) {
        if (error_.empty()) error_ = std::move(text);
    }

    const Tool& tool_;
    std::span<const std::string> words_;
    std::optional<std::size_t> command_at_;
    const Command* command_ = nullptr;
    bool operands_only_ = false;
    bool help_ = false;
    bool version_ = false;
    std::string error_;
    Arguments arguments_;
};

}  // namespace

// Option and operand texts are copied, so the words may go away afterwards; the command name is a
// view into the tool, which must outlive the result.
Parsed parse(const Tool& tool, std::span<const std::string> words) {
    return Reader(tool, words).read();
}

Reading read_command_line(const Tool& tool, int argc, const char* const* argv) {
    // Drops the program name; with argc 0 the range is empty instead of starting past the end.
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    Parsed parsed = parse(tool, words);
    switch (parsed.kind) {
        case Parsed::Kind::help:
            std::fputs(tool.usage.c_str(), stdout);
            return {.status = 0};
        case Parsed::Kind::version:
            std::printf("%.*s %s\n", static_cast<int>(tool.name.size()), tool.name.data(),
                        VELORN_VERSION);
            return {.status = 0};
        case Parsed::Kind::usage_error:
            return {.status = usage_error(tool, parsed.error)};
        case Parsed::Kind::run:
            break;
    }
    // Only a run fills arguments, so the caller can tell it from status 0 after help.
    return {.arguments = std::move(parsed.arguments)};
}

int usage_error(const Tool& tool, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n\n%s", static_cast<int>(tool.name.size()), tool.name.data(),
                 static_cast<int>(text.size()), text.data(), tool.usage.c_str());
    return usage_status;
}

std::string quoted_argument(std::string_view argument) {
    // The input cut is 64 * 4 + 4 = 260 bytes, room for 65 characters of four bytes, so text over
    // the limit still shows as longer.
    constexpr std::size_t limit = 64;
    // No character is longer than four bytes: the cut keeps every one shown.
    const std::u32string text = decode_utf8_lossy(argument.substr(0, limit * 4 + 4));
    std::string out = "«";
    std::size_t shown = 0;
    for (char32_t c : text) {
        // Exactly 64 characters are shown whole; with 65 or more, 63 are shown and the ellipsis is
        // the 64th.
        if (shown == limit - 1 && text.size() > limit) {
            out += "…";
            break;
        }
        // The C0 range, DEL and the C1 range, newline and escape among them; each becomes one
        // U+FFFD and counts as one character.
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0);
        append_utf8(out, control ? U'\uFFFD' : c);
        ++shown;
    }
    return out + "»";
}

}  // namespace velorn::cli

// velorn-release: makes the update signing key, signs release manifests and
// checks them as the panel will.
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"

namespace velorn::release {

namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
    Syntax syntax;
    int (*run)(const Arguments&);
};

const std::array<Command, 3> commands = {{
    {"keygen", "keygen PRIVATE.pem PUBLIC.pem", {{}, {}, 2}, keygen},
    {"sign",
     "sign --key PRIVATE.pem --version V --url URL --min-daemon-version V [--file NAME] "
     "RELEASE_FILE",
     {{"--key", "--version", "--url", "--min-daemon-version", "--file"},
      {"--key", "--version", "--url", "--min-daemon-version"},
      1},
     sign},
    {"verify",
     "verify [--key PUBLIC.pem] [--origin O] [--mirror M] MANIFEST.json",
     {{"--key", "--origin", "--mirror"}, {}, 1},
     verify},
}};

constexpr int usage_status = 2;

int usage() {
    std::cerr << "Использование:\n";
    for (const auto& command : commands) std::cerr << "  velorn-release " << command.usage << '\n';
    return usage_status;
}

}  // namespace

int failed(const std::string& text) {
    std::cerr << text << '\n';
    return 1;
}

int run(const std::vector<std::string>& words) {
    if (words.empty()) return usage();
    for (const auto& command : commands) {
        if (command.name != words[0]) continue;
        const auto arguments = parse_arguments(std::span(words).subspan(1), command.syntax);
        return arguments ? command.run(*arguments) : usage();
    }
    return usage();
}

}  // namespace velorn::release

int main(int argc, char** argv) {
    return velorn::release::run(std::vector<std::string>(argv + 1, argv + argc));
}

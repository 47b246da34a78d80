// verify [--key PUBLIC.pem] [--origin O] [--mirror M] MANIFEST.json
// Checks a manifest the way the panel does, as this build's running version,
// with the build's key and origins unless others are given. Prints the
// offered release as one line of JSON when it is newer, nothing when not.
// A refusal prints the panel's text, then the rule that failed, if any.
#include <iostream>

#include "commands.hpp"
#include "files.hpp"
#include "update/manifest.hpp"
#include "update/update_payload.hpp"

namespace velorn::release {

int verify(const Arguments& arguments) {
    UpdateSettings settings = settings_with_origins(arguments);
    if (const auto key_path = arguments.option("--key")) {
        auto pem = read_whole_file(*key_path);
        if (!pem) return failed(pem.error());
        settings.public_key_pem = std::move(*pem);
    }

    const auto body = read_whole_file(arguments.positional[0]);
    if (!body) return failed(body.error());
    std::string broken_rule;
    const auto checked = checked_manifest(*body, settings, &broken_rule);
    if (!checked) {
        return failed(broken_rule.empty() ? checked.error()
                                          : checked.error() + "\nПравило: " + broken_rule);
    }
    if (*checked) std::cout << update_payload_json(**checked) << '\n';
    return 0;
}

}  // namespace velorn::release

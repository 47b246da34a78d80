// verify [--key PUBLIC.pem] [--origin O] [--mirror M] MANIFEST.json
// Checks a manifest the way the panel does, as this build's running version,
// with the build's key and origins unless others are given. Prints the
// offered release as one line of JSON when it is newer, nothing when not.
#include <iostream>

#include "commands.hpp"
#include "files.hpp"
#include "app/build_settings.hpp"
#include "update/manifest.hpp"
#include "update/update_payload.hpp"

namespace velorn::release {

int verify(const Arguments& arguments) {
    UpdateSettings settings = built_in_update_settings();
    settings.running_version = std::string(running_version);
    if (const auto key_path = arguments.option("--key")) {
        auto pem = read_whole_file(*key_path);
        if (!pem) return failed(pem.error());
        settings.public_key_pem = std::move(*pem);
    }
    settings.origin = arguments.option("--origin").value_or(settings.origin);
    settings.mirror = arguments.option("--mirror").value_or(settings.mirror);

    const auto body = read_whole_file(arguments.positional[0]);
    if (!body) return failed(body.error());
    const auto checked = checked_manifest(*body, settings);
    if (!checked) return failed(checked.error());
    if (*checked) std::cout << update_payload_json(**checked) << '\n';
    return 0;
}

}  // namespace velorn::release

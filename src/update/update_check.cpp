/*
 * Downloads the manifest from the primary origin, never the mirror, under a deadline and size
 * limit, and leaves judging it to checked_manifest.
 */
#include "update/update_check.hpp"

#include <string>

#include "update/https_client.hpp"
#include "update/manifest.hpp"

namespace velorn {

Result<std::optional<Update>> checked_update(const UpdateSettings& settings) {
    const std::string url = settings.origin + "/updates/linux/latest.json";
    auto body = https_get_body(
        {url, settings.trusted_ca_pem, settings.manifest_deadline, manifest_body_limit});
    // Only download failures get this prefix; checked_manifest's result passes through unchanged.
    if (!body) return fail("Проверка обновления: " + body.error());
    return checked_manifest(*body, settings);
}

}  // namespace velorn

// sign --key PRIVATE.pem --version V --url URL --min-daemon-version V
//      [--file NAME] [--origin O] [--mirror M] RELEASE_FILE
// Writes the signed manifest that describes RELEASE_FILE on standard output,
// unless the panel built with these origins (the build's by default) would
// refuse it.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands.hpp"
#include "files.hpp"
#include "install/file_sha256.hpp"
#include "update/release_signing.hpp"
#include "update/update_payload.hpp"
#include "velorn/system_error.hpp"

namespace velorn::release {

namespace {

// Size and digest of the release, read once from the disk.
Result<Update> described_release(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return fail(path + ": " + system_error_text(error.value()));
    const auto digest = file_sha256(path);
    if (!digest) return fail(path + ": " + digest.error());
    Update release;
    release.size = size;
    release.sha256 = lower_hex(*digest);
    return release;
}

}  // namespace

int sign(const Arguments& arguments) {
    const auto pem = read_whole_file(*arguments.option("--key"));
    if (!pem) return failed(pem.error());
    const auto key = signing_key_from_pem(*pem);
    if (!key) return failed(key.error());

    const std::string& path = arguments.positional[0];
    auto release = described_release(path);
    if (!release) return failed(release.error());
    release->version = *arguments.option("--version");
    release->architecture = "x86_64";
    release->file =
        arguments.option("--file").value_or(std::filesystem::path(path).filename().string());
    release->url = *arguments.option("--url");
    release->min_daemon_version = *arguments.option("--min-daemon-version");

    const UpdateSettings settings = settings_with_origins(arguments);
    if (const auto publishable = publishable_release(*release, settings); !publishable) {
        return failed(publishable.error());
    }

    const auto manifest = signed_manifest_json(*key, update_payload_json(*release));
    if (!manifest) return failed(manifest.error());
    std::cout << *manifest << '\n';
    return 0;
}

}  // namespace velorn::release

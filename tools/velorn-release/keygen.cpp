// keygen PRIVATE.pem PUBLIC.pem: a new P-256 signing key pair.
#include "commands.hpp"
#include "files.hpp"
#include "update/release_signing.hpp"

namespace velorn::release {

int keygen(const Arguments& arguments) {
    const auto key = new_signing_key();
    if (!key) return failed(key.error());
    // The private key is readable by its owner only and never replaces a file.
    const auto private_written =
        write_file(arguments.positional[0], private_key_pem(*key), 0600, true);
    if (!private_written) return failed(private_written.error());
    const auto public_written =
        write_file(arguments.positional[1], public_key_pem(*key), 0644, false);
    if (!public_written) return failed(public_written.error());
    return 0;
}

}  // namespace velorn::release

/*
 * Supplies the socket and update settings fixed at build time, from macros and from byte ranges
 * linked into the program.
 */
#include "app/build_settings.hpp"

// Each _end symbol marks one past the last byte, so lengths come from addresses, not a terminating
// NUL.
extern "C" const char velorn_update_public_key[], velorn_update_public_key_end[];
extern "C" const char velorn_trusted_ca[], velorn_trusted_ca_end[];

namespace velorn {

std::string built_in_control_socket() {
    return VELORN_CONTROL_SOCKET;
}

UpdateSettings built_in_update_settings() {
    UpdateSettings settings;
    settings.origin = VELORN_UPDATE_ORIGIN;
    settings.mirror = VELORN_UPDATE_MIRROR;
    settings.public_key_pem.assign(velorn_update_public_key, velorn_update_public_key_end);
    settings.trusted_ca_pem = std::string_view(
        velorn_trusted_ca, static_cast<std::size_t>(velorn_trusted_ca_end - velorn_trusted_ca));
    return settings;
}

}  // namespace velorn

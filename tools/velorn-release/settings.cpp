/*
 * Starts from the build's update settings and replaces origin and mirror independently, each only
 * when its option was given.
 */
#include "app/build_settings.hpp"
#include "commands.hpp"

namespace velorn::release {

UpdateSettings settings_with_origins(const Arguments& arguments) {
    UpdateSettings settings = built_in_update_settings();
    settings.origin = arguments.option("--origin").value_or(settings.origin);
    settings.mirror = arguments.option("--mirror").value_or(settings.mirror);
    return settings;
}

}  // namespace velorn::release

// Steam's on-screen keyboard for the password field, in Game Mode, where a
// handheld has no other keyboard.
#pragma once

namespace velorn::agent {

// Whether Steam runs this program under gamescope and can show its keyboard:
// from XDG_CURRENT_DESKTOP, GAMESCOPE_WAYLAND_DISPLAY and SteamGameId (null:
// unset).
bool steam_keyboard_offered(const char* current_desktop, const char* gamescope_display,
                            const char* steam_game_id);

// Asks the running Steam client to show its keyboard: `steam` with the fixed
// keyboard address and nothing else, so no outside text reaches a command.
// Its end is reaped on a thread of its own; a failure shows nothing.
void open_steam_keyboard();

}  // namespace velorn::agent

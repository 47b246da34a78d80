// The once-per-start question to the update server: is there a newer,
// correctly signed release?
#pragma once

#include <cstdint>
#include <optional>

#include "update/update.hpp"
#include "update/update_settings.hpp"
#include "velorn/result.hpp"

namespace velorn {

// A manifest is a few hundred bytes; anything near this is not one.
inline constexpr std::uint64_t manifest_body_limit = 64 * 1024;

// The verified newer release, none when nothing newer is offered, or the text
// that says why the check failed. Blocking; for worker threads only.
Result<std::optional<Update>> checked_update(const UpdateSettings& settings);

}  // namespace velorn

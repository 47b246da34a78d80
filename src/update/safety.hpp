// The fixed rules a verified release description must also meet before the
// panel offers it: what it is built for, the name it is saved under, where
// it is fetched from, and plausible digest and size.
#pragma once

#include "update/update.hpp"
#include "update/update_settings.hpp"

namespace velorn {

inline constexpr std::uint64_t min_release_size = 1'000'000;
inline constexpr std::uint64_t max_release_size = 250'000'000;

bool passes_safety_rules(const Update& update, const UpdateSettings& settings);

}  // namespace velorn

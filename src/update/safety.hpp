// The fixed rules a verified release description must also meet before the
// panel offers it: what it is built for, the name it is saved under, where
// it is fetched from, and plausible digest and size.
#pragma once

#include <optional>
#include <string>

#include "update/update.hpp"
#include "update/update_settings.hpp"

namespace velorn {

inline constexpr std::uint64_t min_release_size = 1'000'000;
inline constexpr std::uint64_t max_release_size = 250'000'000;

bool passes_safety_rules(const Update& update, const UpdateSettings& settings);

// The first of those rules that `update` breaks, worded for whoever publishes
// releases; nothing when it meets them all. The panel shows one text for all
// of them; the release tool names the rule.
std::optional<std::string> broken_safety_rule(const Update& update, const UpdateSettings& settings);

// The rule behind "Некорректная версия", worded the same way.
inline constexpr const char* version_syntax_rule =
    "«version» — три числа через точку (major.minor.patch), каждое не больше 4294967295";

}  // namespace velorn

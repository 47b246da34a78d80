// The signed release description: one JSON object with seven keys.
#pragma once

#include <string>
#include <string_view>

#include "update/update.hpp"
#include "velorn/result.hpp"

namespace velorn {

// The `Update` in `payload`: every one of the seven keys exactly once with
// its JSON type (`size` an integer within u64), other keys ignored, only
// whitespace after the object. Otherwise "Некорректный манифест".
Result<Update> update_from_payload(std::string_view payload);

// The same object in compact JSON, keys in their usual order.
std::string update_payload_json(const Update& update);

}  // namespace velorn

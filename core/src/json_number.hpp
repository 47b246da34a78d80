// A JSON number as the reader classifies it, so that a fault can name the
// value that was found ("integer `-1`", "floating point `1.5`").
#pragma once

#include <cstdint>

#include "velorn/json_reader.hpp"

namespace velorn::json {

struct Reader::Number {
    enum class Type { unsigned_integer, negative_integer, floating };
    Type type = Type::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double floating_value = 0;
};

}  // namespace velorn::json

#include <array>

#include "velorn/protocol.hpp"

namespace velorn {
namespace {

struct AccessNames {
    std::string_view wire;
    std::string_view display;
};

// Indexed by AccessState, in its order.
constexpr std::array<AccessNames, 5> access_names{{
    {"new", "New"},
    {"awaiting", "Awaiting"},
    {"active", "Active"},
    {"revoked", "Revoked"},
    {"deleted", "Deleted"},
}};

// Indexed by Action, in its order.
constexpr std::array<std::string_view, 6> action_names{"status", "catalog", "request_access",
                                                       "select", "connect", "disconnect"};

// An enum value outside its list (a cast gone wrong) reads as the first entry.
template <class Entry, std::size_t N>
const Entry& entry(const std::array<Entry, N>& table, std::size_t index) {
    return table[index < N ? index : 0];
}

}  // namespace

std::string_view access_display_name(AccessState access) {
    return entry(access_names, static_cast<std::size_t>(access)).display;
}

std::string_view access_wire_name(AccessState access) {
    return entry(access_names, static_cast<std::size_t>(access)).wire;
}

std::string_view action_wire_name(Action action) {
    return entry(action_names, static_cast<std::size_t>(action));
}

}  // namespace velorn

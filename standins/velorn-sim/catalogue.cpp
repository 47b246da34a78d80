/*
 * Builds the simulator's server list from constants, so each call returns equal contents in the
 * same order. Two helpers fill in the transport, one varying by port and the other by server name.
 */
#include "catalogue.hpp"

namespace velorn::sim {

namespace {

// Last check of every server: a fixed moment keeps replies reproducible.
constexpr std::int64_t checked_at = 1'735'689'600;

Transport awg(std::uint16_t port) {
    return {"amneziawg", port, {}, std::nullopt};
}

// The port and both options are fixed here; entries differ only in `sni`.
Transport xray(std::string sni) {
    return {"xray", 443, {"reality", "vision"}, std::move(sni)};
}

}  // namespace

// Values are positional and must follow the member order of Server. Poland is the one entry with
// false and a check time of 0.
std::vector<Server> make_catalogue() {
    return {
        {"germany", "Германия — Франкфурт", "DE", true, checked_at, awg(51820)},
        {"netherlands", "Нидерланды — Амстердам", "NL", true, checked_at, xray("www.example.nl")},
        {"finland", "Финляндия — Хельсинки", "FI", true, checked_at, awg(51821)},
        {"sweden", "Швеция — Стокгольм", "SE", true, checked_at, awg(51822)},
        {"poland", "Польша — Варшава", "PL", false, 0, awg(51823)},
        {"usa", "США — Нью-Йорк", "US", true, checked_at, xray("www.example.com")},
        {"japan", "Япония — Токио", "JP", true, checked_at, xray("www.example.jp")},
        {"kazakhstan", "Казахстан — Алматы", "KZ", true, checked_at, awg(51824)},
    };
}

}  // namespace velorn::sim

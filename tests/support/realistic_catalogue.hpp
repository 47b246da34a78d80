// A catalogue as a service with many servers would send it: long Cyrillic
// names, three capabilities and an SNI each.
#pragma once

#include <string>

#include "velorn/protocol.hpp"

namespace velorn::test {

inline Response realistic_catalogue(int servers) {
    Response catalogue;
    catalogue.ok = true;
    catalogue.servers.emplace();
    for (int i = 0; i < servers; ++i) {
        const std::string n = std::to_string(i);
        catalogue.servers->push_back(Server{"server-" + n,
                                            "Сервер №" + n + " — «Франкфурт-на-Майне»", "DE",
                                            i % 7 != 0, 1'700'000'000 + i,
                                            Transport{"xray",
                                                      static_cast<std::uint16_t>(443 + i % 1000),
                                                      {"reality", "vision", "udp"},
                                                      "cdn" + n + ".example.org"}});
    }
    return catalogue;
}

}  // namespace velorn::test

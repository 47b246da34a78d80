// Where updates come from and what they are checked against. The panel uses
// the values compiled into the build; tests pass their own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "update/update.hpp"

namespace velorn {

struct UpdateSettings {
    std::string origin;          // primary HTTPS origin, e.g. "https://updates.example"
    std::string mirror;          // mirror HTTPS origin that may serve release files
    std::string public_key_pem;  // P-256 SubjectPublicKeyInfo the manifest must be signed with
    // The only root certificates the client trusts. A view, since the bundle
    // is large and every worker gets its own copy of the settings: what it
    // points at lives as long as the process (the compiled-in bundle).
    std::string_view trusted_ca_pem;
    std::string running_version{velorn::running_version};
    std::chrono::milliseconds manifest_deadline{12'000};
    std::chrono::milliseconds download_deadline{120'000};
};

}  // namespace velorn

// The publishing side of the update signature: P-256 signing keys and
// ECDSA-with-SHA-256 signatures in DER. Only the release tool and the tests
// link this; the panel itself only verifies.
#pragma once

#include <string>
#include <string_view>

#include "update/signature.hpp"
#include "update/update.hpp"
#include "update/update_settings.hpp"
#include "velorn/result.hpp"

namespace velorn {

using SigningKey = EvpKey;

Result<SigningKey> new_signing_key();

// A PEM private key (PKCS#8 or SEC1) that must be a P-256 key.
Result<SigningKey> signing_key_from_pem(std::string_view pem);

std::string private_key_pem(const SigningKey& key);

// The SubjectPublicKeyInfo PEM the panel is built with.
std::string public_key_pem(const SigningKey& key);

// The DER Ecdsa-Sig-Value over SHA-256 of `message`.
Result<std::string> signature_der(const SigningKey& key, std::string_view message);

// Nothing when the panel would accept `release` as described (whatever its
// version), otherwise the failure "Панель отклонит этот выпуск: {rule}": a
// safety rule, the version's syntax, or a `file` other than the url's last
// segment, under which name the server would not find what it serves.
Result<void> publishable_release(const Update& release, const UpdateSettings& settings);

// The manifest the update server publishes for `payload`:
// {"payload":"…","signature":"…"}, both in standard Base64.
Result<std::string> signed_manifest_json(const SigningKey& key, std::string_view payload);

}  // namespace velorn

// ECDSA over NIST P-256 with SHA-256: the update signing key, strictly
// encoded signatures, and their verification.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "velorn/result.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace velorn {

struct EvpKeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;
using PublicKey = EvpKey;

bool is_p256_key(EVP_PKEY* key);

// A PEM SubjectPublicKeyInfo holding a P-256 key, or "Некорректный ключ
// обновлений" for anything else (other curves and key types included).
Result<PublicKey> update_public_key(std::string_view pem);

// Signature bytes that have passed the strict DER check.
struct DerSignature {
    std::string bytes;
};

// An Ecdsa-Sig-Value in strict DER: a SEQUENCE of exactly two minimally
// encoded positive INTEGERs r and s, 0 < r, s < n, nothing after it.
// Otherwise "Некорректная подпись".
Result<DerSignature> der_signature(std::string bytes);

// ECDSA-with-SHA-256 verification of `message`, or "Подпись обновления не
// подтверждена".
Result<void> verify_signature(const PublicKey& key, const DerSignature& signature,
                              std::string_view message);

}  // namespace velorn

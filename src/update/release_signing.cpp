/*
 * Makes or loads a P-256 key, signs release payloads with it and builds the JSON manifest. A key
 * from new_signing_key or signing_key_from_pem goes to signed_manifest_json, which gets raw DER
 * from signature_der and encodes it beside the payload. publishable_release is a separate gate:
 * signing does not call it, so a caller that wants the rules enforced must run it first. The
 * functions that return a Result and use OpenSSL empty the thread's error queue on failure, so
 * that a later OpenSSL call does not report a stale error.
 */
#include "update/release_signing.hpp"

#include <openssl/core.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "update/base64.hpp"
#include "update/openssl_handles.hpp"
#include "update/openssl_provider.h"
#include "update/safety.hpp"

// The key writers the panel's OpenSSL provider (openssl_provider.c) offers
// where this file is linked: the panel itself never writes a key, so its
// provider names none. P-256 is what the signing tool writes; Ed25519 keys
// are written only to show the panel refusing them.
extern "C" {
extern const OSSL_DISPATCH ossl_ec_to_SubjectPublicKeyInfo_pem_encoder_functions[];
extern const OSSL_DISPATCH ossl_ec_to_PrivateKeyInfo_pem_encoder_functions[];
extern const OSSL_DISPATCH ossl_ed25519_to_SubjectPublicKeyInfo_pem_encoder_functions[];
// A const array at namespace scope has internal linkage in C++. This earlier extern declaration
// makes the table visible to the provider's C code.
extern const OSSL_ALGORITHM velorn_key_writers[];
const OSSL_ALGORITHM velorn_key_writers[] = {
    {"EC", "provider=default,fips=yes,output=pem,structure=SubjectPublicKeyInfo",
     ossl_ec_to_SubjectPublicKeyInfo_pem_encoder_functions, nullptr},
    {"EC", "provider=default,fips=yes,output=pem,structure=PrivateKeyInfo",
     ossl_ec_to_PrivateKeyInfo_pem_encoder_functions, nullptr},
    {"ED25519", "provider=default,fips=yes,output=pem,structure=SubjectPublicKeyInfo",
     ossl_ed25519_to_SubjectPublicKeyInfo_pem_encoder_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
}

namespace velorn {

namespace {

// `write` must return 1 on success, as the PEM_write_bio functions do. Any other result gives an
// empty string, which is the only sign of failure callers get.
template <class Write>
std::string pem_text(Write write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char* data = nullptr;
    // `data` points into the BIO's own buffer, which has no terminating NUL and is freed with
    // `bio`. Hence the explicit length and the copy.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

Result<SigningKey> new_signing_key() {
    SigningKey key(EVP_EC_gen("P-256"));
    if (!key) {
        ERR_clear_error();
        return fail("Не удалось создать ключ P-256");
    }
    return key;
}

Result<SigningKey> signing_key_from_pem(std::string_view pem) {
    const auto failure = [] {
        ERR_clear_error();
        return fail("Некорректный ключ подписи: нужен закрытый ключ P-256 в PEM");
    };
    Bio bio = read_only_bio(pem);
    SigningKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The PEM reader takes private keys of other types and curves too, so parsing alone proves
    // nothing about P-256. The null test comes first because is_p256_key queries the key.
    if (!key || !is_p256_key(key.get())) return failure();
    return key;
}

std::string private_key_pem(const SigningKey& key) {
    return pem_text([&](BIO* bio) {
        // No cipher and no passphrase: the private key is written unencrypted, so whoever stores
        // the text must protect it.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string public_key_pem(const SigningKey& key) {
    return pem_text([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
}

Result<std::string> signature_der(const SigningKey& key, std::string_view message) {
    DigestContext context(EVP_MD_CTX_new());
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    // A P-256 signature in DER is at most 72 bytes.
    unsigned char der[80];
    // Goes in as the buffer's capacity and comes out as the bytes written, which vary between
    // signatures. At most, r and s take 33 bytes each with a leading zero, plus 2 header bytes
    // each and 2 for the sequence: 2 + 2 * 35 = 72.
    std::size_t length = sizeof der;
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), der, &length, data, message.size()) != 1) {
        ERR_clear_error();
        return fail("Не удалось подписать манифест");
    }
    return std::string(reinterpret_cast<const char*>(der), length);
}

Result<void> publishable_release(const Update& release, const UpdateSettings& settings) {
    auto rule = broken_safety_rule(release, settings);
    // Each later check runs only while no rule is broken, so the publisher sees one rule at a
    // time.
    if (!rule && !version(release.version)) rule = version_syntax_rule;
    // By now the url has passed the prefix check and so contains a slash. Everything after the
    // last one counts, so a query string after the file name would also make this differ.
    if (!rule && release.url.substr(release.url.rfind('/') + 1) != release.file) {
        rule = "«file» должно совпадать с последней частью «url»";
    }
    if (rule) return fail("Панель отклонит этот выпуск: " + *rule);
    return {};
}

// The signature covers the exact bytes of `payload`. Base64 carries them unchanged, where
// embedding the object as JSON would let reformatting alter what was signed.
Result<std::string> signed_manifest_json(const SigningKey& key, std::string_view payload) {
    auto signature = signature_der(key, payload);
    if (!signature) return signature;
    // Base64 text never needs JSON escaping.
    return R"({"payload":")" + base64_encoded(payload) + R"(","signature":")" +
           base64_encoded(*signature) + R"("})";
}

}  // namespace velorn

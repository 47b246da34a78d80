/*
 * Loads the P-256 public key and checks ECDSA signatures against it. PEM text becomes a PublicKey
 * in update_public_key, raw bytes become a DerSignature in der_signature, and verify_signature
 * takes both. The encoding is checked by hand before OpenSSL sees it. DerSignature is a plain
 * struct that enforces nothing itself, so signature bytes must come through der_signature to have
 * had that check.
 */
#include "update/signature.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstring>
#include <optional>

#include "update/openssl_handles.hpp"
#include "update/openssl_provider.h"

namespace velorn {

namespace {

constexpr std::size_t scalar_size = 32;
using Scalar = std::array<unsigned char, scalar_size>;

// The order n of the P-256 group.
constexpr Scalar group_order = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                                0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

constexpr unsigned char der_sequence = 0x30;
constexpr unsigned char der_integer = 0x02;

// Reads one tag-length header with a short-form length (all a P-256
// signature ever needs; the long form below 128 is not DER). Returns the
// content and advances `der` past it.
std::optional<std::string_view> der_element(std::string_view& der, unsigned char tag) {
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != tag) return std::nullopt;
    const auto length = static_cast<unsigned char>(der[1]);
    // The subtraction cannot wrap, since at least two bytes are known to be there. In 30 06 02 01
    // 05 02 01 07 the length 6 equals the 8 bytes less the header.
    if (length >= 0x80 || der.size() - 2 < length) return std::nullopt;
    const std::string_view content = der.substr(2, length);
    der.remove_prefix(2 + length);
    return content;
}

// A minimally encoded positive INTEGER in [1, n - 1], as 32 big-endian bytes.
std::optional<Scalar> der_scalar(std::string_view& der) {
    auto content = der_element(der, der_integer);
    if (!content || content->empty()) return std::nullopt;
    if (static_cast<unsigned char>(content->front()) & 0x80) return std::nullopt;  // negative
    // 00 80 is accepted and becomes 80; 00 7f and a lone 00 are refused.
    if (content->front() == 0) {
        // A leading zero byte is only allowed to keep the sign bit clear.
        if (content->size() == 1 || !(static_cast<unsigned char>((*content)[1]) & 0x80)) {
            return std::nullopt;
        }
        content->remove_prefix(1);
    }
    // Must follow the removal of the leading zero, since a valid 33-byte integer holds a 32-byte
    // value. It also keeps the copy below inside the array.
    if (content->size() > scalar_size) return std::nullopt;
    Scalar scalar{};
    // Aligns the value to the right: a single byte 05 lands at index 31 behind 31 zero bytes.
    std::memcpy(scalar.data() + scalar_size - content->size(), content->data(), content->size());
    // Both arrays are big-endian and equally long, so comparing them byte by byte from the front
    // compares the numbers.
    if (scalar >= group_order) return std::nullopt;
    return scalar;
}

}  // namespace

// Defined here so that the header needs only a forward declaration of EVP_PKEY.
void EvpKeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

bool is_p256_key(EVP_PKEY* key) {
    if (!EVP_PKEY_is_a(key, "EC")) return false;
    char group[64] = {};
    std::size_t length = 0;
    if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                        &length)) {
        return false;
    }
    // OpenSSL reports the P-256 group under this name, even for a key generated as "P-256".
    return std::string_view(group, length) == "prime256v1";
}

Result<PublicKey> update_public_key(std::string_view pem) {
    Bio bio = read_only_bio(pem);
    PublicKey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || !is_p256_key(key.get())) {
        ERR_clear_error();  // the thread's queue must not carry this into a later call
        return fail("Некорректный ключ обновлений");
    }
    return key;
}

Result<DerSignature> der_signature(std::string bytes) {
    std::string_view der = bytes;
    auto sequence = der_element(der, der_sequence);
    // Bytes left in `der` lie after the sequence; bytes left inside it are caught below, once both
    // integers are read.
    if (!sequence || !der.empty()) return fail("Некорректная подпись");
    // Each call advances `sequence`, so r must be read before s.
    const auto r = der_scalar(*sequence);
    const auto s = der_scalar(*sequence);
    const Scalar zero{};
    if (!r || !s || *r == zero || *s == zero || !sequence->empty()) {
        return fail("Некорректная подпись");
    }
    // The views above point into `bytes`, so it may be moved only once they are no longer needed.
    return DerSignature{std::move(bytes)};
}

Result<void> verify_signature(const PublicKey& key, const DerSignature& signature,
                              std::string_view message) {
    DigestContext context(EVP_MD_CTX_new());
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.bytes.data());
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only
    // exactly 1 counts as verified.
    const bool verified =
        context &&
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), sig, signature.bytes.size(), data, message.size()) == 1;
    if (!verified) {
        ERR_clear_error();
        return fail("Подпись обновления не подтверждена");
    }
    return {};
}

}  // namespace velorn

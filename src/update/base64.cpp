#include "update/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "update/openssl_provider.h"

namespace velorn {

namespace {

// OpenSSL counts in int: long texts go through in pieces of whole groups.
constexpr std::size_t bytes_per_piece = 3 << 20;
constexpr std::size_t text_per_piece = bytes_per_piece / 3 * 4;

unsigned char* writable(std::string& buffer, std::size_t at) {
    return reinterpret_cast<unsigned char*>(buffer.data() + at);
}

const unsigned char* readable(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<std::string> base64_decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    std::size_t filled = 0;
    for (std::size_t at = 0; at < text.size(); at += text_per_piece) {
        const std::string_view piece = text.substr(at, text_per_piece);
        const int decoded = EVP_DecodeBlock(writable(bytes, filled), readable(piece),
                                            static_cast<int>(piece.size()));
        if (decoded < 0) return std::nullopt;
        filled += static_cast<std::size_t>(decoded);
    }
    // OpenSSL writes three bytes for every group, padding included.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    bytes.resize(filled - std::min(padding, filled));
    // OpenSSL also trims white space and lets non-zero bits after the last
    // byte pass, while every byte string has exactly one accepted text, so
    // that a signed value cannot be re-spelled past the check: the text must
    // be the canonical encoding of what it decodes to.
    if (base64_encoded(bytes) != text) return std::nullopt;
    return bytes;
}

std::string base64_encoded(std::string_view bytes) {
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');  // OpenSSL ends it with a NUL
    std::size_t filled = 0;
    for (std::size_t at = 0; at < bytes.size(); at += bytes_per_piece) {
        const std::string_view piece = bytes.substr(at, bytes_per_piece);
        filled += static_cast<std::size_t>(EVP_EncodeBlock(writable(text, filled), readable(piece),
                                                           static_cast<int>(piece.size())));
    }
    text.resize(filled);
    return text;
}

}  // namespace velorn

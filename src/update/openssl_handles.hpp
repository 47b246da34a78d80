// Owners for the OpenSSL objects the update code creates.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <string_view>

namespace velorn {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

// A read-only BIO over `bytes`, or null when it cannot be made.
inline Bio read_only_bio(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

}  // namespace velorn

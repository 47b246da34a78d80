#include "install/file_sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn {
namespace {

constexpr std::size_t buffer_size = 65536;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<Sha256Digest> file_sha256(const std::filesystem::path& path) {
    // The same protections as the copy: a link is not followed, and a fifo
    // or device swapped in is refused once open instead of blocking the
    // window's thread in open or read.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return fail(last_system_error_text());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(last_system_error_text());
    if (!S_ISREG(info.st_mode))
        return fail(system_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));

    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return fail(system_error_text(ENOMEM));
    }
    std::vector<unsigned char> buffer(buffer_size);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) return fail(last_system_error_text());
        if (count == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count));
    }
    Sha256Digest digest{};
    EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
    return digest;
}

std::string lower_hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        // The high half goes first: 0xa7 gives 'a' (10) and then '7'. The unsigned type keeps the
        // shift from giving a negative index.
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace velorn

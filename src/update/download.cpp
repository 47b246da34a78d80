#include "update/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "update/https_client.hpp"
#include "velorn/fd_io.hpp"
#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"
#include "velorn/utf8.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;

// The partial file from its exclusive creation to its final name. The body
// is written as it arrives; nothing of the release is held in memory.
class ReleaseWriter {
  public:
    ReleaseWriter(const Update& update, const HomeReader& home) : update_(update), home_(home) {}

    // Steps that wait for the server's answer: the home folder, the Downloads
    // folder and the partial file. Runs once, as soon as the final response's
    // headers are in, so that a body that then breaks or stalls finds the
    // partial file in place and a stale one fails at once.
    Result<void> open() {
        if (answered_) return opened_;
        answered_ = true;
        opened_ = create_partial_file();
        return opened_;
    }

    bool answered() const { return answered_; }

    // At most size + 1 bytes are kept: one more than promised is enough to
    // tell that the body is too long.
    Result<Take> take(std::string_view bytes) {
        if (auto ready = open(); !ready) return fail(ready.error());
        const std::uint64_t limit = keep_limit() - copied_;
        if (bytes.size() > limit) bytes = bytes.substr(0, limit);
        if (auto written = write_all(fd_.get(), bytes); !written) return fail(written.error());
        copied_ += bytes.size();
        return copied_ == keep_limit() ? Take::enough : Take::more;
    }

    Result<std::string> finish() {
        if (::fsync(fd_.get()) != 0) return fail(last_system_error_text());
        if (copied_ != update_.size) return discard("Размер обновления не совпадает");
        auto digest = file_sha256(partial_);
        if (!digest) return fail(digest.error());
        if (lower_hex(*digest) != update_.sha256) return discard("SHA-256 обновления не совпадает");
        if (::fchmod(fd_.get(), 0755) != 0) return fail(last_system_error_text());
        fd_.reset();
        if (::rename(partial_.c_str(), final_.c_str()) != 0) return fail(last_system_error_text());
        return "Обновление проверено и сохранено: " + final_.string();
    }

  private:
    std::uint64_t keep_limit() const {
        return update_.size == std::numeric_limits<std::uint64_t>::max() ? update_.size
                                                                         : update_.size + 1;
    }

    Result<void> create_partial_file() {
        const std::optional<std::string> home = home_();
        if (!home) return fail("Не найден домашний каталог");
        const fs::path downloads = fs::path(*home) / "Downloads";
        std::error_code error;
        fs::create_directories(downloads, error);
        if (error) return fail(system_error_text(error.value()));
        partial_ = downloads / ("." + update_.file + ".part");
        final_ = downloads / update_.file;
        fd_ = UniqueFd(
            ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd_.valid()) return fail(last_system_error_text());
        return {};
    }

    Result<std::string> discard(const char* text) {
        fd_.reset();
        ::unlink(partial_.c_str());
        return fail(text);
    }

    const Update& update_;
    const HomeReader& home_;
    bool answered_ = false;
    Result<void> opened_;
    fs::path partial_;
    fs::path final_;
    UniqueFd fd_;
    std::uint64_t copied_ = 0;
};

}  // namespace

std::optional<std::string> environment_home() {
    const char* home = std::getenv("HOME");
    // An empty HOME would put Downloads in whatever the working folder is.
    if (home == nullptr || *home == '\0' || !is_valid_utf8(home)) return std::nullopt;
    return std::string(home);
}

Result<std::string> download_update(const Update& update, const UpdateSettings& settings,
                                    const HomeReader& home) {
    ReleaseWriter writer(update, home);
    auto fetched = https_get(
        {update.url, settings.trusted_ca_pem, settings.download_deadline, {}},
        [&](std::string_view bytes) { return writer.take(bytes); }, [&] { return writer.open(); });
    if (!fetched) {
        // Once the server has answered, the failure is the body's or the
        // file's, and its text stands alone.
        if (writer.answered()) return fail(fetched.error());
        return fail("Загрузка обновления: " + fetched.error());
    }
    // A request succeeds only after its hook has opened the partial file.
    return writer.finish();
}

}  // namespace velorn

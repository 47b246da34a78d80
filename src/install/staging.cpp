#include "install/staging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "install/component_copy.hpp"
#include "install/components.hpp"
#include "install/file_sha256.hpp"
#include "install/remove_tree.hpp"
#include "velorn/system_error.hpp"
#include "velorn/utf8.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// std::to_string has no overload for 128-bit integers. Digits come out lowest first and go in at
// the front: 305 grows as "5", "05", "305". Testing after the body makes zero give "0" rather than
// an empty string.
std::string decimal(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Nanoseconds since the Unix epoch, or nothing when the clock is before it.
std::optional<std::string> epoch_nanos(const timespec& now) {
    if (now.tv_sec < 0) return std::nullopt;
    // Widened before multiplying, so the product cannot overflow whatever tv_sec holds; 2 s and 5
    // ns give 2000000005.
    const auto nanos = static_cast<unsigned __int128>(now.tv_sec) * 1'000'000'000u +
                       static_cast<unsigned __int128>(now.tv_nsec);
    return decimal(nanos);
}

Result<fs::path> staging_path(const StagingInputs& inputs) {
    const std::optional<std::string> nanos = epoch_nanos(inputs.wall_clock());
    if (!nanos) return fail("Некорректное системное время");
    const fs::path temp = inputs.tmpdir.value_or("/tmp");
    return temp / ("velorn-install-" + std::to_string(inputs.pid) + "-" + *nanos);
}

Result<StagingDir> create_staging_dir(const fs::path& path) {
    // mkdir fails when anything already has this name, even a dangling link, so a folder made by
    // someone else is never taken over.
    if (::mkdir(path.c_str(), 0700) != 0) {
        return fail("Не удалось подготовить установщик: " + last_system_error_text());
    }
    // The umask may have taken bits away, and the folder must be exactly 0700.
    if (::chmod(path.c_str(), 0700) != 0) {
        return fail("Не удалось защитить установщик: " + last_system_error_text());
    }
    return StagingDir(path);
}

Result<void> stage_one(const Component& component, const fs::path& library,
                       const fs::path& staging) {
    const std::string name(component.name);
    const fs::path source = library / name;
    const fs::path target = staging / name;
    struct stat info {};
    // lstat describes a link itself, not its target, so a symbolic link fails the regular-file
    // test below.
    if (::lstat(source.c_str(), &info) != 0) {
        return fail("В AppImage отсутствует компонент " + name);
    }
    if (!S_ISREG(info.st_mode)) return fail("Небезопасный компонент AppImage: " + name);
    if (Result<void> copied = copy_component(component, source, target); !copied) return copied;

    // Both digests are taken by path after the copy has finished, so the comparison covers what
    // the target file now holds.
    const Result<Sha256Digest> source_digest = file_sha256(source);
    if (!source_digest) return fail(source_digest.error());
    const Result<Sha256Digest> target_digest = file_sha256(target);
    if (!target_digest) return fail(target_digest.error());
    if (*source_digest != *target_digest) {
        return fail("Проверка компонента " + name + " не пройдена");
    }
    return {};
}

}  // namespace

StagingInputs process_staging_inputs() {
    return StagingInputs{
        .appdir = environment_value("APPDIR"),
        .tmpdir = environment_value("TMPDIR"),
        .pid = ::getpid(),
        .wall_clock =
            [] {
                timespec now{};
                ::clock_gettime(CLOCK_REALTIME, &now);
                return now;
            },
    };
}

StagingDir::~StagingDir() {
    // An empty path marks an object whose folder has moved to another owner.
    if (!path_.empty()) remove_tree(path_);
}

StagingDir::StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from path has an unspecified value; without the clear, this object's destructor
    // could delete the folder the new owner holds.
    other.path_.clear();
}

Result<StagingDir> stage_components(const StagingInputs& inputs) {
    if (!inputs.appdir || !is_valid_utf8(*inputs.appdir)) {
        return fail("Запустите установку из официального AppImage");
    }
    const fs::path library = fs::path(*inputs.appdir) / library_folder;
    Result<fs::path> path = staging_path(inputs);
    if (!path) return fail(path.error());
    Result<StagingDir> staging = create_staging_dir(*path);
    if (!staging) return staging;

    for (const Component& component : service_components) {
        // A failure drops `staging`, which removes the folder.
        if (Result<void> staged = stage_one(component, library, staging->path()); !staged) {
            return fail(staged.error());
        }
    }
    return staging;
}

}  // namespace velorn

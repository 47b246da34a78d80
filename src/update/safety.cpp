#include "update/safety.hpp"

#include <algorithm>

namespace velorn {

namespace {

// `file` becomes a path in the Downloads folder: one plain name, no control
// characters (a NUL would cut the path short).
bool is_release_file_name(std::string_view file) {
    if (!file.starts_with("Velorn-Linux-") || !file.ends_with("-x86_64.AppImage")) return false;
    return std::none_of(file.begin(), file.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '/' || byte < 0x20 || byte == 0x7f;
    });
}

bool is_allowed_url(std::string_view url, const UpdateSettings& settings) {
    const std::string primary = settings.origin + "/updates/linux/";
    const std::string mirror = settings.mirror + "/updates/linux/";
    return url.starts_with(primary) || url.starts_with(mirror);
}

}  // namespace

bool passes_safety_rules(const Update& update, const UpdateSettings& settings) {
    return update.architecture == "x86_64" && is_release_file_name(update.file) &&
           is_allowed_url(update.url, settings) && update.sha256.size() == 64 &&
           update.size >= min_release_size && update.size <= max_release_size;
}

}  // namespace velorn

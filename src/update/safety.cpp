/*
 * Tests a release description against fixed rules in order and returns the text of the first one
 * broken. passes_safety_rules reduces that same result to a bool, so the two answers cannot
 * differ. The version fields are not examined here; publishable_release adds the version check for
 * publishers.
 */
#include "update/safety.hpp"

#include <algorithm>

namespace velorn {

namespace {

// Whatever stands between prefix and suffix is accepted, a slash included, which is why
// is_plain_file_name must also run.
bool is_release_file_name(std::string_view file) {
    return file.starts_with("Velorn-Linux-") && file.ends_with("-x86_64.AppImage");
}

// `file` becomes a path in the Downloads folder: one plain name, no control
// characters (a NUL would cut the path short).
bool is_plain_file_name(std::string_view file) {
    return std::none_of(file.begin(), file.end(), [](char c) {
        // Where char is signed, bytes of UTF-8 text from 0x80 up would be negative and pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '/' || byte < 0x20 || byte == 0x7f;
    });
}

// The slash after the origin ends the host name, so a longer host that merely begins with the
// origin does not match. The origin itself must not end in a slash.
std::string download_prefix(const std::string& origin) {
    return origin + "/updates/linux/";
}

bool is_allowed_url(std::string_view url, const UpdateSettings& settings) {
    return url.starts_with(download_prefix(settings.origin)) ||
           url.starts_with(download_prefix(settings.mirror));
}

}  // namespace

std::optional<std::string> broken_safety_rule(const Update& update,
                                              const UpdateSettings& settings) {
    if (update.architecture != "x86_64") return "«architecture» должно быть «x86_64»";
    if (!is_release_file_name(update.file)) {
        return "«file» должно начинаться с «Velorn-Linux-» и оканчиваться на «-x86_64.AppImage»";
    }
    if (!is_plain_file_name(update.file)) {
        return "«file» — одно имя файла, без «/» и управляющих символов";
    }
    if (!is_allowed_url(update.url, settings)) {
        // The url is already refused here; this only picks clearer wording for a plain http
        // address.
        if (update.url.starts_with("http:")) return "«url» должен быть адресом https:, а не http:";
        return "«url» должен начинаться с «" + download_prefix(settings.origin) + "» или «" +
               download_prefix(settings.mirror) + "»";
    }
    // SHA-256 gives 32 bytes, written as two hex digits each. Only the length is tested here.
    if (update.sha256.size() != 64) return "«sha256» должно быть длиной ровно 64 символа";
    // Both bounds are inclusive: 1000000 and 250000000 pass, and the default size of 0 fails.
    if (update.size < min_release_size || update.size > max_release_size) {
        return "«size» должен быть от " + std::to_string(min_release_size) + " до " +
               std::to_string(max_release_size) + " байт";
    }
    return std::nullopt;
}

bool passes_safety_rules(const Update& update, const UpdateSettings& settings) {
    return !broken_safety_rule(update, settings);
}

}  // namespace velorn

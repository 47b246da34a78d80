// Fetching a verified release into the user's Downloads folder: it gets its
// final name only once its length and SHA-256 match the signed description.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "install/file_sha256.hpp"
#include "update/update.hpp"
#include "update/update_settings.hpp"
#include "velorn/result.hpp"

namespace velorn {

// Where the home folder comes from; read only once the server has answered.
using HomeReader = std::function<std::optional<std::string>()>;

// $HOME, when it is set, not empty and valid UTF-8.
std::optional<std::string> environment_home();

// "Обновление проверено и сохранено: {path}", or the text that says why not.
// Blocking; for worker threads only.
Result<std::string> download_update(const Update& update, const UpdateSettings& settings,
                                    const HomeReader& home = environment_home);

}  // namespace velorn

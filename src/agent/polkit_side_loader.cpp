#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "agent/polkit_side.hpp"

namespace velorn::agent {

std::unique_ptr<PolkitSide> load_polkit_side(pid_t panel, int pkexec_fd,
                                             Sender<PolkitEvent> events) {
    // Found from the program's own file, whatever the environment says: the
    // module is handed the user's password.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return nullptr;
    const std::filesystem::path module =
        self.parent_path().parent_path() / "lib" / polkit_side_module;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* make = reinterpret_cast<MakePolkitSide*>(::dlsym(handle, make_polkit_side));
    if (!make) return nullptr;
    return std::unique_ptr<PolkitSide>(make(panel, pkexec_fd, &events));
}

}  // namespace velorn::agent

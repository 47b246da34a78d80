#include "install/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace velorn {
namespace {

// Deeper trees are left alone rather than risk the stack.
constexpr int depth_limit = 64;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void remove_entry(int parent_fd, const char* name, int depth);

// Empties the folder `name` below `parent_fd`; every step is relative to an
// opened folder, so a link swapped in on the way is removed, not followed.
void empty_folder(int parent_fd, const char* name, int depth) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const std::unique_ptr<DIR, DirClose> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!is_dot_entry(entry->d_name)) remove_entry(fd, entry->d_name, depth + 1);
    }
}

void remove_entry(int parent_fd, const char* name, int depth) {
    struct stat info {};
    if (::fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent_fd, name, 0);
        return;
    }
    if (depth < depth_limit) empty_folder(parent_fd, name, depth);
    ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

}  // namespace

void remove_tree(const std::filesystem::path& path) {
    remove_entry(AT_FDCWD, path.c_str(), 0);
}

}  // namespace velorn

// A whole squashfs image, as it would follow the AppImage runtime, put
// through everything the runtime does with one: the superblock's checks and
// the reader's start (runtime/image.c), the lookup of AppRun, then every
// entry listed, looked up, stat'ed, its link read and its file read, as the
// FUSE operations in runtime/serve.c do for the kernel; and last the copy
// (runtime/extract.c) into a fresh folder, which is removed again. Work per
// image is bounded, as one input must not exceed the run's timeout.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "extract.h"
#include "image.h"
#include "notice.h"
#include "private_dir.h"
#include "reader.h"
#include "remove_tree.h"
}

namespace {

constexpr int max_depth = 16;
constexpr size_t read_step = 128 * 1024;

struct budget {
    long entries = 4096;
    long lookups = 64;
    uint64_t bytes = 8 << 20;
};

void read_file(reader* r, const sqfs_inode_generic_t* file, budget& left) {
    uint64_t size = 0;
    if (reader_file_size(file, &size) != 0) std::abort();
    static std::vector<char> buffer(read_step);
    for (uint64_t done = 0; done < size && left.bytes > 0;) {
        const size_t wanted = static_cast<size_t>(
            std::min<uint64_t>({size - done, static_cast<uint64_t>(read_step), left.bytes}));
        const ssize_t n = reader_read(r, file, done, buffer.data(), wanted);
        if (n <= 0) return;
        if (static_cast<size_t>(n) > wanted) std::abort();
        done += static_cast<uint64_t>(n);
        left.bytes -= static_cast<uint64_t>(n);
    }
    // Reads at an odd offset and past the end, as the kernel may ask.
    char tail[3];
    reader_read(r, file, size / 2 + 1, tail, sizeof tail);
    if (reader_read(r, file, size + 1, tail, sizeof tail) > 0) std::abort();
}

void walk(reader* r, const sqfs_inode_generic_t* dir, int depth, budget& left) {
    reader_dir listing;
    if (reader_open_dir(r, dir, &listing) != 0) std::abort();  // it is a directory
    reader_entry entry;
    while (left.entries-- > 0 && reader_next(r, &listing, &entry) > 0) {
        if (entry.name_size == 0 || entry.name_size > READER_NAME_MAX ||
            std::strlen(entry.name) != entry.name_size) {
            std::abort();
        }
        // Not checked against the listing: once a read has failed, libsquashfs
        // may fail the same block again, which a damaged image is allowed.
        uint64_t found = 0;
        if (left.lookups-- > 0) reader_lookup(r, dir, entry.name, &found);
        sqfs_inode_generic_t* inode = reader_inode(r, entry.ref);
        if (inode == nullptr) continue;
        struct stat st;
        const bool stated = reader_stat(r, inode, &st) == 0;
        char target[4096];
        if (reader_readlink(inode, target, sizeof target) == 0 && std::strlen(target) == 0) {
            std::abort();
        }
        if (stated && reader_is_file(inode)) read_file(r, inode, left);
        if (reader_is_dir(inode) && depth < max_depth) walk(r, inode, depth + 1, left);
        sqfs_free(inode);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    notice_fd = -1;
    static const int memory = memfd_create("image", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, 0) != 0 ||
        (size > 0 && pwrite(memory, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    image im{};
    std::strcpy(im.path, "image");
    im.fd = memory;
    im.size = size;
    im.offset = 0;
    if (open_squashfs(&im) == 0) {
        check_apprun(&im);
        budget left;
        walk(&im.reader, im.reader.root, 0, left);

        // A folder of its own each time: libFuzzer ends without running
        // destructors, so nothing may outlive one input.
        char target[PATH_MAX];
        if (make_private_dir("fuzz_runtime_squashfs.", target) != 0) std::abort();
        const int fd = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) std::abort();
        extraction x;
        extract_image_within(&im, fd, {.entries = 4096, .bytes = 8 << 20}, &x);
        close(fd);
        remove_tree(target);
        if (access(target, F_OK) == 0) std::abort();  // all of it went
    }
    if (im.reader_open) reader_close(&im.reader);
    return 0;
}

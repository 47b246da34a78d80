# The static libraries the runtime's reader is linked from, for the runtime
# and for the fuzzer that drives its reader.
#
# libsquashfs reads the image: it bounds every read by the image and the
# tables' sizes, which an image made to mislead its reader needs. Its blocks
# are decompressed by our own zstd decompressor (zstd_blocks.c) through its
# public compressor interface, so that its table of every compressor, and
# with it gzip, xz, lzma, lz4 and zstd's compressor, is never linked: libzstd
# is the one compression library. libfuse 3 serves the mount.
set(runtime_libraries "")
# What reading and copying an image takes, without the mount and the flows:
# the reader's tests and fuzzer build these.
set(runtime_reader_sources "")
foreach(name block_cache elf_end extract folder image io notice private_dir reader remove_tree signals
        superblock zstd_blocks)
    list(APPEND runtime_reader_sources ${CMAKE_CURRENT_LIST_DIR}/${name}.c)
endforeach()
foreach(name squashfs fuse3 zstd)
    find_library(APPIMAGE_RUNTIME_LIB_${name} NAMES lib${name}.a REQUIRED
        DOC "Static lib${name} for the AppImage runtime")
    list(APPEND runtime_libraries ${APPIMAGE_RUNTIME_LIB_${name}})
endforeach()

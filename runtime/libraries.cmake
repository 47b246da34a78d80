# The static libraries the runtime's reader is linked from, for the runtime
# and for the fuzzer that drives its reader.
#
# libsquashfs reads the image: it bounds every read by the image and the
# tables' sizes, which an image made to mislead its reader needs. The
# compression libraries are the ones it calls into (nm: ZSTD_decompress,
# lzma_stream_buffer_decode, LZ4_decompress_safe, inflate); it has no lzo.
# libfuse 3 serves the mount.
set(runtime_libraries "")
# What reading and copying an image takes, without the mount and the flows:
# the reader's tests and fuzzer build these.
set(runtime_reader_sources "")
foreach(name elf_end extract folder image io notice private_dir reader remove_tree signals
        superblock)
    list(APPEND runtime_reader_sources ${CMAKE_CURRENT_LIST_DIR}/${name}.c)
endforeach()
foreach(name squashfs fuse3 zstd lzma lz4 z)
    find_library(APPIMAGE_RUNTIME_LIB_${name} NAMES lib${name}.a REQUIRED
        DOC "Static lib${name} for the AppImage runtime")
    list(APPEND runtime_libraries ${APPIMAGE_RUNTIME_LIB_${name}})
endforeach()

// Stand-ins for the decoders of zstd's older formats, so that the static
// link leaves them out. Each definition takes the place of an archive
// member; should libzstd's next version pull that member in for another
// symbol, the link fails on the duplicate definition rather than growing in
// silence.
#include <stddef.h>
#include <zstd.h>
#include <zstd_errors.h>

// libzstd reads the frames of its 0.5 to 0.7 formats of 2015 and 2016 with
// decoders of their own, about 90 KB of this static program. mksquashfs writes the current format,
// and zstd_blocks.c refuses any other before libzstd sees it; were these
// ever reached, each gives libzstd the failure it already handles.
#define LEGACY_ERROR ((size_t)-ZSTD_error_prefix_unknown)
// `##` pastes `v` into each name, so LEGACY_DECODER(05) defines ZSTDv05_createDCtx and its
// siblings. The linker matches C functions by name alone, so these must keep external linkage and
// their exact spelling, while `void*` can stand in for the context types. Creation answers NULL,
// as if memory ran out, and freeing returns 0, zstd's success, without touching its argument. The
// others report LEGACY_ERROR: a small negative code cast to size_t wraps to the top of the range,
// where ZSTD_isError looks for errors. findFrameSizeInfoLegacy returns void, so its failure goes
// out through both pointers, which must not be null.
#define LEGACY_DECODER(v)                                                                       \
    void* ZSTDv##v##_createDCtx(void);                                                          \
    void* ZSTDv##v##_createDCtx(void) {                                                         \
        return NULL;                                                                            \
    }                                                                                           \
    size_t ZSTDv##v##_freeDCtx(void* context);                                                  \
    size_t ZSTDv##v##_freeDCtx(void* context) {                                                 \
        return (void)context, 0;                                                                \
    }                                                                                           \
    size_t ZSTDv##v##_decompress_usingDict(void* context, void* dst, size_t capacity,           \
                                           const void* src, size_t size, const void* dict,      \
                                           size_t dict_size);                                   \
    size_t ZSTDv##v##_decompress_usingDict(void* context, void* dst, size_t capacity,           \
                                           const void* src, size_t size, const void* dict,      \
                                           size_t dict_size) {                                  \
        (void)context, (void)dst, (void)capacity, (void)src, (void)size, (void)dict,            \
            (void)dict_size;                                                                    \
        return LEGACY_ERROR;                                                                    \
    }                                                                                           \
    void ZSTDv##v##_findFrameSizeInfoLegacy(const void* src, size_t size, size_t* compressed,   \
                                            unsigned long long* bound);                         \
    void ZSTDv##v##_findFrameSizeInfoLegacy(const void* src, size_t size, size_t* compressed,   \
                                            unsigned long long* bound) {                        \
        (void)src, (void)size;                                                                  \
        *compressed = LEGACY_ERROR;                                                             \
        *bound = ZSTD_CONTENTSIZE_ERROR;                                                        \
    }                                                                                           \
    size_t ZSTDv##v##_getFrameParams(void* params, const void* src, size_t size);               \
    size_t ZSTDv##v##_getFrameParams(void* params, const void* src, size_t size) {              \
        (void)params, (void)src, (void)size;                                                    \
        return LEGACY_ERROR;                                                                    \
    }                                                                                           \
    void* ZBUFFv##v##_createDCtx(void);                                                         \
    void* ZBUFFv##v##_createDCtx(void) {                                                        \
        return NULL;                                                                            \
    }                                                                                           \
    size_t ZBUFFv##v##_freeDCtx(void* context);                                                 \
    size_t ZBUFFv##v##_freeDCtx(void* context) {                                                \
        return (void)context, 0;                                                                \
    }                                                                                           \
    size_t ZBUFFv##v##_decompressInitDictionary(void* context, const void* dict, size_t size);  \
    size_t ZBUFFv##v##_decompressInitDictionary(void* context, const void* dict, size_t size) { \
        (void)context, (void)dict, (void)size;                                                  \
        return LEGACY_ERROR;                                                                    \
    }                                                                                           \
    size_t ZBUFFv##v##_decompressContinue(void* context, void* dst, size_t* capacity,           \
                                          const void* src, size_t* size);                       \
    size_t ZBUFFv##v##_decompressContinue(void* context, void* dst, size_t* capacity,           \
                                          const void* src, size_t* size) {                      \
        (void)context, (void)dst, (void)src;                                                    \
        *capacity = 0, *size = 0;                                                               \
        return LEGACY_ERROR;                                                                    \
    }

// The argument is pasted as text, not read as a number, so the leading zero matters: a plain 5
// would define ZSTDv5_ names instead of ZSTDv05_ ones. Each line yields nine functions and takes
// no semicolon, since the expansion already ends with a function's closing brace. A version's
// functions belong together: if one that libzstd refers to were dropped, the linker would fetch
// the archive member for it and meet the remaining names a second time. decompressContinue zeroes
// both counts before it fails, so a caller that reads them sees nothing consumed and nothing
// written.
LEGACY_DECODER(05)
LEGACY_DECODER(06)
LEGACY_DECODER(07)

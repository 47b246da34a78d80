#define _GNU_SOURCE
#include "prefetch.h"

#include <pthread.h>
#include <signal.h>
#include <stdbool.h>
#include <stdlib.h>

#include "reader.h"
#include "signals.h"

enum {
    // Files waiting, and files ever queued in one mount: the memory stays
    // bounded whatever is opened; past either, files are only served.
    WAITING_MAX = 64,
    QUEUED_MAX = 4096,
};

// Nothing past this much of a file is pushed: a file opened for a few bytes
// of a large whole is not decompressed whole.
static const uint64_t pushed_per_file_max = 64u << 20;

struct job {
    fuse_ino_t ino;
    uint64_t ref;
    uint64_t done;  // blocks pushed
};

struct prefetch {
    struct fuse_session* session;
    // Its own: the serving thread's reader keeps state between calls. The
    // decompressed blocks are shared.
    struct reader reader;
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    bool stopping;
    // A stack: the file opened last is pushed first, so that the libraries a
    // program opens while it starts come before the rest of the program.
    struct job waiting[WAITING_MAX];
    size_t waiting_count;
    fuse_ino_t queued[QUEUED_MAX];
    size_t queued_count;
};

static int push(struct prefetch* p, fuse_ino_t ino, uint64_t offset, void* data, size_t size) {
    struct fuse_bufvec pages = FUSE_BUFVEC_INIT(size);
    pages.buf[0].mem = data;
    return fuse_lowlevel_notify_store(p->session, ino, (off_t)offset, &pages, 0);
}

// One block of the job: 1 when more of the file remains, 0 when it is done
// or cannot go on (damage, or the kernel no longer holds the inode).
static int push_next_block(struct prefetch* p, const struct job* job, sqfs_inode_generic_t* inode,
                           void* block, size_t block_size) {
    uint64_t size = 0;
    if (inode == NULL || reader_file_size(inode, &size) != 0) return 0;
    if (size > pushed_per_file_max) size = pushed_per_file_max;
    const uint64_t blocks = (size + block_size - 1) / block_size;
    if (job->done >= blocks) return 0;
    // From both ends inwards: a program's loader reads the headers and
    // relocations at the front of its file and writes the data at the back
    // before any code in the middle runs.
    const uint64_t index = job->done % 2 == 0 ? job->done / 2 : blocks - 1 - job->done / 2;
    const uint64_t offset = index * block_size;
    ssize_t n = reader_read(&p->reader, inode, offset, block, block_size);
    if (n <= 0 || push(p, job->ino, offset, block, (size_t)n) != 0) return 0;
    return job->done + 1 < blocks;
}

static void* push_files(void* arg) {
    struct prefetch* p = arg;
    const size_t block_size = p->reader.super.block_size;
    void* block = malloc(block_size);
    // The inode of the job in hand, read again only when another comes first.
    sqfs_inode_generic_t* inode = NULL;
    fuse_ino_t inode_ino = 0;
    pthread_mutex_lock(&p->lock);
    while (block != NULL) {
        while (!p->stopping && p->waiting_count == 0) pthread_cond_wait(&p->wake, &p->lock);
        if (p->stopping) break;
        // Only this thread removes jobs, and new ones go above: the job stays
        // at this index while the lock is let go.
        const size_t at = p->waiting_count - 1;
        const struct job job = p->waiting[at];
        pthread_mutex_unlock(&p->lock);
        if (inode == NULL || inode_ino != job.ino) {
            sqfs_free(inode);
            inode = reader_inode(&p->reader, job.ref);
            inode_ino = job.ino;
        }
        int more = push_next_block(p, &job, inode, block, block_size);
        pthread_mutex_lock(&p->lock);
        if (more) {
            ++p->waiting[at].done;
        } else {
            for (size_t i = at + 1; i < p->waiting_count; ++i) p->waiting[i - 1] = p->waiting[i];
            --p->waiting_count;
        }
    }
    pthread_mutex_unlock(&p->lock);
    sqfs_free(inode);
    free(block);
    return NULL;
}

#ifdef VELORN_RUNTIME_FAULT_IN_READ
// The packaging tests' runtime faults in the serving thread on the first
// read; nothing may answer that read ahead of it.
static const bool pushing = false;
#else
static const bool pushing = true;
#endif

struct prefetch* prefetch_start(struct fuse_session* session, struct reader* serving) {
    if (!pushing) return NULL;
    struct prefetch* p = calloc(1, sizeof *p);
    if (p == NULL) return NULL;
    p->session = session;
    if (reader_open_beside(&p->reader, serving) != READER_OK) {
        reader_close(&p->reader);
        free(p);
        return NULL;
    }
    pthread_mutex_init(&p->lock, NULL);
    pthread_cond_init(&p->wake, NULL);
    sigset_t previous;
    block_for_server_thread(&previous);
    int err = pthread_create(&p->thread, NULL, push_files, p);
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    if (err != 0) {
        pthread_cond_destroy(&p->wake);
        pthread_mutex_destroy(&p->lock);
        reader_close(&p->reader);
        free(p);
        return NULL;
    }
    return p;
}

void prefetch_opened(struct prefetch* p, fuse_ino_t ino, uint64_t ref) {
    if (p == NULL) return;
    pthread_mutex_lock(&p->lock);
    bool queued = false;
    for (size_t i = 0; i < p->queued_count && !queued; ++i) queued = p->queued[i] == ino;
    if (!queued && p->queued_count < QUEUED_MAX && p->waiting_count < WAITING_MAX) {
        p->queued[p->queued_count++] = ino;
        p->waiting[p->waiting_count++] = (struct job){.ino = ino, .ref = ref};
        pthread_cond_signal(&p->wake);
    }
    pthread_mutex_unlock(&p->lock);
}

void prefetch_stop(struct prefetch* p) {
    if (p == NULL) return;
    pthread_mutex_lock(&p->lock);
    p->stopping = true;
    pthread_cond_signal(&p->wake);
    pthread_mutex_unlock(&p->lock);
    pthread_join(p->thread, NULL);
    pthread_cond_destroy(&p->wake);
    pthread_mutex_destroy(&p->lock);
    reader_close(&p->reader);
    free(p);
}

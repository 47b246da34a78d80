#include "block_cache.h"

#include <pthread.h>
#include <stdbool.h>
#include <stdlib.h>

enum {
    // A handful: two readers take one block at a time each, and a read that
    // straddles two blocks finds the first one of them again.
    CACHED_BLOCKS = 8,
};

enum { EMPTY, FILLING, READY };

struct block_cache {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    size_t block_size;
    unsigned readers;
    uint64_t clock;
    struct cached_block blocks[CACHED_BLOCKS];
};

struct block_cache* block_cache_create(size_t block_size) {
    struct block_cache* c = calloc(1, sizeof *c);
    if (c == NULL) return NULL;
    pthread_mutex_init(&c->lock, NULL);
    pthread_cond_init(&c->changed, NULL);
    c->block_size = block_size;
    c->readers = 1;
    return c;
}

struct block_cache* block_cache_share(struct block_cache* c) {
    pthread_mutex_lock(&c->lock);
    ++c->readers;
    pthread_mutex_unlock(&c->lock);
    return c;
}

void block_cache_release(struct block_cache* c) {
    if (c == NULL) return;
    pthread_mutex_lock(&c->lock);
    const bool last = --c->readers == 0;
    pthread_mutex_unlock(&c->lock);
    if (!last) return;
    for (size_t i = 0; i < CACHED_BLOCKS; ++i) free(c->blocks[i].data);
    pthread_cond_destroy(&c->changed);
    pthread_mutex_destroy(&c->lock);
    free(c);
}

size_t block_cache_block_size(const struct block_cache* c) {
    return c->block_size;
}

// The block to give up for another: an empty one first, else the one that
// went longest untaken; never one that someone holds.
static struct cached_block* victim(struct block_cache* c) {
    struct cached_block* chosen = NULL;
    for (size_t i = 0; i < CACHED_BLOCKS; ++i) {
        struct cached_block* b = &c->blocks[i];
        if (b->holders > 0) continue;
        const uint64_t rank = b->state == EMPTY ? 0 : b->used;
        if (chosen == NULL || rank < (chosen->state == EMPTY ? 0 : chosen->used)) chosen = b;
    }
    return chosen;
}

int block_cache_get(struct block_cache* c, uint64_t at, uint32_t word,
                    struct cached_block** block) {
    pthread_mutex_lock(&c->lock);
    struct cached_block* b = NULL;
    bool found = false;
    for (;;) {
        b = NULL;
        for (size_t i = 0; i < CACHED_BLOCKS && b == NULL; ++i) {
            struct cached_block* candidate = &c->blocks[i];
            if (candidate->state != EMPTY && candidate->at == at && candidate->word == word) {
                b = candidate;
            }
        }
        if ((found = b != NULL && b->state == READY)) break;
        // Being filled by another holder; or every block held, each for one
        // copy. Either ends without this thread.
        if (b == NULL && (b = victim(c)) != NULL) break;
        pthread_cond_wait(&c->changed, &c->lock);
    }
    ++b->holders;
    b->used = ++c->clock;
    if (found) {
        pthread_mutex_unlock(&c->lock);
        *block = b;
        return BLOCK_READY;
    }
    b->state = FILLING;
    b->at = at;
    b->word = word;
    b->length = 0;
    pthread_mutex_unlock(&c->lock);
    // Only the filler touches a block being filled.
    if (b->data == NULL) b->data = malloc(c->block_size);
    if (b->data == NULL) {
        block_cache_filled(c, b, 0);
        block_cache_put(c, b);
        return BLOCK_NO_MEMORY;
    }
    *block = b;
    return BLOCK_TO_FILL;
}

void block_cache_filled(struct block_cache* c, struct cached_block* block, size_t length) {
    pthread_mutex_lock(&c->lock);
    block->length = length;
    block->state = length > 0 ? READY : EMPTY;
    pthread_cond_broadcast(&c->changed);
    pthread_mutex_unlock(&c->lock);
}

void block_cache_put(struct block_cache* c, struct cached_block* block) {
    pthread_mutex_lock(&c->lock);
    if (--block->holders == 0) pthread_cond_broadcast(&c->changed);
    pthread_mutex_unlock(&c->lock);
}

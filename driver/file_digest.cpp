/*
 * Keeps a streaming XXH64 state, seeded with 0, behind a private struct so the header needs no
 * xxhash.h; each update advances hash and length together, and digest() leaves the state usable
 * for more.
 */
#include "driver/file_digest.h"

#include <new>
#include <xxhash.h>

namespace plux {

struct FileDigest::State {
    XXH64_state_t* xxh = nullptr;
};

FileDigest::FileDigest() : state(std::make_unique<State>()) {
    state->xxh = XXH64_createState();
    if (!state->xxh) throw std::bad_alloc();
    XXH64_reset(state->xxh, 0);
}

FileDigest::~FileDigest() { XXH64_freeState(state->xxh); }

void FileDigest::update(const unsigned char* data, std::size_t count) {
    XXH64_update(state->xxh, data, count);
    bytes += count;
}

std::uint64_t FileDigest::digest() const { return XXH64_digest(state->xxh); }

}  // namespace plux

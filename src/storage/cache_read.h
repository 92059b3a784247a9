// What a read asks of a labelling cache: the snapshot it holds, or the file
// as it is now. NativeAdapter::FromCache decides, from it, whether a cache
// answers.
#ifndef MORVIX_STORAGE_CACHE_READ_H_
#define MORVIX_STORAGE_CACHE_READ_H_

namespace morvix::storage {

enum class CacheRead {
  // The snapshot: the cache answers while it is loaded. Never asked by a
  // write of the library's own (db::WriteRun), which would build on it.
  kSnapshot,
  // The file as it is now, for a write that works from what it reads: the
  // cache answers only where no other connection can change the file, so
  // that it holds what the file holds.
  kFile,
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_CACHE_READ_H_

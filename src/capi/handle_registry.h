// The process-wide map from the 64-bit handles held by the host to the live
// objects they name. Documents are acquired for the length of a call, so a
// document closed meanwhile by another thread leaves the map only when the
// last call using it has finished.
#ifndef MORVIX_CAPI_HANDLE_REGISTRY_H_
#define MORVIX_CAPI_HANDLE_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capi/handle_registry_table.h"

namespace morvix::capi {

// What an entry holds. The registry keeps objects type-erased; the kind tells
// the exports which type to cast back to.
enum class ObjectKind : uint8_t {
  kDocument,
  kContentNode,
  kTaxonomy,
  kExtractionEngine
};

// One entry's object as a look-up hands it out: a copy of the shared pointer,
// so freeing the handle meanwhile cannot pull the object away.
struct HandleObject {
  ObjectKind kind;
  std::shared_ptr<void> object;
};

class HandleRegistry {
 public:
  // A document acquired for one call. Releasing it (on destruction) removes
  // the entry when the document was closed meanwhile and this was the last
  // call using it.
  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)),
          handle_(other.handle_),
          object_(std::move(other.object_)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (registry_ != nullptr) registry_->Release(handle_);
    }

    uint64_t handle() const { return handle_; }
    const std::shared_ptr<void>& object() const { return object_; }

   private:
    friend class HandleRegistry;
    Lease(HandleRegistry* registry, uint64_t handle,
          std::shared_ptr<void> object)
        : registry_(registry), handle_(handle), object_(std::move(object)) {}

    HandleRegistry* registry_;
    uint64_t handle_;
    std::shared_ptr<void> object_;
  };

  HandleRegistry() = default;
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // A new entry with the next handle number (numbers start at 1 and are
  // never reused). `keep_alive`, when given, lives as long as the entry: a
  // node's entry keeps its document open after the document's own handle is
  // freed. Kept objects are told apart by their address.
  uint64_t Store(ObjectKind kind, std::shared_ptr<void> object,
                 const std::shared_ptr<void>& keep_alive = nullptr);
  // One entry per object (with the keep-alive of the same position, read
  // during the call only; null for none), under one lock: the first handle
  // of a run of consecutive numbers.
  struct NewEntry {
    std::shared_ptr<void> object;
    const std::shared_ptr<void>* keep_alive = nullptr;
  };
  uint64_t StoreAll(ObjectKind kind, std::vector<NewEntry> entries);
  // The same for `count` entries that `make(i)` gives (a NewEntry, by
  // position), without a list of them: `make` runs under the registry's
  // lock and must not throw nor call into the registry. Throws
  // std::bad_alloc and stores nothing: the objects taken by then are
  // released.
  template <typename Make>
  uint64_t StoreEach(ObjectKind kind, size_t count, Make&& make) {
    std::lock_guard lock(mu_);
    // Growing once up front, so that inserts cannot fail.
    entries_.Reserve(entries_.size() + count);
    const uint64_t first = next_handle_;
    try {
      for (size_t i = 0; i < count; ++i) {
        NewEntry entry = make(i);
        KeepAlive* kept = entry.keep_alive != nullptr
                              ? HoldLocked(*entry.keep_alive)
                              : nullptr;
        entries_.Insert(next_handle_++, Entry{.object = std::move(entry.object),
                                              .keep_alive = kept,
                                              .kind = kind});
      }
    } catch (...) {
      // No record for a new kept object: none of the entries stays. Their
      // kept objects outlive this (the caller holds them).
      for (uint64_t h = first; h < next_handle_; ++h) {
        Doomed doomed;
        ExtractLocked(h, doomed);
      }
      throw;
    }
    return first;
  }
  // The entry's object, whatever its state.
  std::optional<HandleObject> Get(uint64_t handle) const;
  // Fails for an unknown handle, an entry that holds no document or a
  // document entry already marked closed.
  std::optional<Lease> AcquireDocument(uint64_t handle);
  // Marks a document entry closed and drops the host's reference; the entry
  // goes once no call holds it. False when unknown or already closed.
  bool MarkClosed(uint64_t handle);
  // Removes the entry at once, whatever its state; never closes anything.
  bool DeleteHandle(uint64_t handle);
  size_t GetActiveHandleCount() const;

 private:
  // An object kept alive for entries, with the number of entries that
  // hold it: the entries of one document's nodes share one record instead
  // of each holding a reference of its own, so that storing and freeing a
  // node's handle changes no shared count (a record changes only under the
  // lock).
  struct KeepAlive {
    std::shared_ptr<void> object;
    size_t holders = 0;
  };
  struct Entry {
    std::shared_ptr<void> object;
    KeepAlive* keep_alive = nullptr;  // owned by kept_
    int32_t ref_count = 1;
    ObjectKind kind = ObjectKind::kDocument;
    bool closed = false;
  };
  // What leaves with an entry, destroyed once the lock is released (a
  // document's destructor closes its database): declared before the lock.
  struct Doomed {
    std::optional<Entry> entry;
    std::shared_ptr<void> kept;
  };

  void Release(uint64_t handle);
  // The record of `object` with one more holder; null for a null object.
  // May throw std::bad_alloc when it makes a new record.
  KeepAlive* HoldLocked(const std::shared_ptr<void>& object);
  // Takes the entry of `handle` out into `doomed`, with the kept object
  // when the entry was its last holder; false when there is no entry.
  bool ExtractLocked(uint64_t handle, Doomed& doomed);

  // A plain mutex rather than a reader-writer lock: every section under it
  // lasts a few dozen nanoseconds. Measured on a C-interface tree walk and on
  // threads sharing the registry, the mutex was faster both alone and under
  // contention (readers of a shared lock still take turns on its counter).
  mutable std::mutex mu_;
  HandleTable<Entry> entries_;
  uint64_t next_handle_ = 1;
  // The records of kept objects by address, and the one used last.
  std::unordered_map<const void*, KeepAlive> kept_;
  KeepAlive* last_kept_ = nullptr;
};

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_HANDLE_REGISTRY_H_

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
  // freed.
  uint64_t Store(ObjectKind kind, std::shared_ptr<void> object,
                 std::shared_ptr<void> keep_alive = nullptr);
  // One entry per object (with the keep-alive of the same position), under
  // one lock: the first handle of a run of consecutive numbers.
  struct NewEntry {
    std::shared_ptr<void> object;
    std::shared_ptr<void> keep_alive;
  };
  uint64_t StoreAll(ObjectKind kind, std::vector<NewEntry> entries);
  // The same for `count` entries that `make(i)` gives (a NewEntry, by
  // position), without a list of them: `make` runs under the registry's
  // lock and must not throw nor call into the registry. Throws
  // std::bad_alloc, storing nothing, before `make` is first called.
  template <typename Make>
  uint64_t StoreEach(ObjectKind kind, size_t count, Make&& make) {
    std::lock_guard lock(mu_);
    // Growing once up front: either every entry is stored or none is.
    entries_.Reserve(entries_.size() + count);
    const uint64_t first = next_handle_;
    for (size_t i = 0; i < count; ++i) {
      NewEntry entry = make(i);
      entries_.Insert(next_handle_++,
                      Entry{.object = std::move(entry.object),
                            .keep_alive = std::move(entry.keep_alive),
                            .kind = kind});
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
  struct Entry {
    std::shared_ptr<void> object;
    std::shared_ptr<void> keep_alive;
    int32_t ref_count = 1;
    ObjectKind kind = ObjectKind::kDocument;
    bool closed = false;
  };

  void Release(uint64_t handle);

  // A plain mutex rather than a reader-writer lock: every section under it
  // lasts a few dozen nanoseconds. Measured on a C-interface tree walk and on
  // threads sharing the registry, the mutex was faster both alone and under
  // contention (readers of a shared lock still take turns on its counter).
  mutable std::mutex mu_;
  HandleTable<Entry> entries_;
  uint64_t next_handle_ = 1;
};

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_HANDLE_REGISTRY_H_

/*
 * Hands out numbered handles for type-erased objects and decides when each entry leaves the table.
 * Storing counts a holder on the shared keep-alive record; ExtractLocked is the one way out and
 * drops that holder again. A document entry starts with one reference for the host, and each lease
 * adds one. All state sits behind one mutex.
 */
#include "capi/handle_registry.h"

namespace morvix::capi {

uint64_t HandleRegistry::Store(ObjectKind kind, std::shared_ptr<void> object,
                               const std::shared_ptr<void>& keep_alive) {
  std::lock_guard lock(mu_);
  // Growing comes first: once HoldLocked has counted a holder, Insert has its room and cannot
  // fail, which would leave that count too high.
  entries_.Reserve(entries_.size() + 1);
  KeepAlive* kept = HoldLocked(keep_alive);
  const uint64_t handle = next_handle_++;
  entries_.Insert(handle, Entry{.object = std::move(object),
                                .keep_alive = kept,
                                .kind = kind});
  return handle;
}

uint64_t HandleRegistry::StoreAll(ObjectKind kind,
                                  std::vector<NewEntry> entries) {
  return StoreEach(kind, entries.size(),
                   [&](size_t i) { return std::move(entries[i]); });
}

std::optional<HandleObject> HandleRegistry::Get(uint64_t handle) const {
  std::lock_guard lock(mu_);
  const Entry* entry = entries_.Find(handle);
  if (entry == nullptr) return std::nullopt;
  return HandleObject{entry->kind, entry->object};
}

std::optional<HandleRegistry::Lease> HandleRegistry::AcquireDocument(
    uint64_t handle) {
  std::lock_guard lock(mu_);
  Entry* entry = entries_.Find(handle);
  if (entry == nullptr || entry->closed) return std::nullopt;
  if (entry->kind != ObjectKind::kDocument) return std::nullopt;
  // With the host's reference, one running call makes 2. MarkClosed lowers it to 1 and the entry
  // stays; the lease's Release reaches 0 and removes it.
  ++entry->ref_count;
  return Lease(this, handle, entry->object);
}

HandleRegistry::KeepAlive* HandleRegistry::HoldLocked(
    const std::shared_ptr<void>& object) {
  if (object == nullptr) return nullptr;
  // Entries of one document tend to come in a row, so the last record saves a hash look-up.
  // Pointers to records stay valid when the unordered_map rehashes.
  if (last_kept_ == nullptr || last_kept_->object.get() != object.get()) {
    auto [at, fresh] = kept_.try_emplace(object.get());
    if (fresh) at->second.object = object;
    last_kept_ = &at->second;
  }
  ++last_kept_->holders;
  return last_kept_;
}

bool HandleRegistry::ExtractLocked(uint64_t handle, Doomed& doomed) {
  doomed.entry = entries_.Extract(handle);
  if (!doomed.entry.has_value()) return false;
  KeepAlive* kept = doomed.entry->keep_alive;
  if (kept != nullptr && --kept->holders == 0) {
    // Moved out before the erase, so that erasing the record does not destroy the object under the
    // lock; the moved pointer still gives the key.
    doomed.kept = std::move(kept->object);
    if (last_kept_ == kept) last_kept_ = nullptr;
    kept_.erase(doomed.kept.get());
  }
  return true;
}

// Entries leave the table under the lock but their objects are destroyed
// after it is released (`doomed` outlives `lock`): a document's destructor
// closes its database.

void HandleRegistry::Release(uint64_t handle) {
  Doomed doomed;
  std::lock_guard lock(mu_);
  Entry* entry = entries_.Find(handle);
  // DeleteHandle may have removed the entry while the lease was out.
  if (entry == nullptr) return;
  if (--entry->ref_count <= 0 && entry->closed) ExtractLocked(handle, doomed);
}

bool HandleRegistry::MarkClosed(uint64_t handle) {
  Doomed doomed;
  std::lock_guard lock(mu_);
  Entry* entry = entries_.Find(handle);
  if (entry == nullptr || entry->closed) return false;
  entry->closed = true;
  if (--entry->ref_count <= 0) ExtractLocked(handle, doomed);
  return true;
}

// Ignores ref_count: a running call keeps the object through its lease's own pointer.
bool HandleRegistry::DeleteHandle(uint64_t handle) {
  Doomed doomed;
  std::lock_guard lock(mu_);
  return ExtractLocked(handle, doomed);
}

size_t HandleRegistry::GetActiveHandleCount() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace morvix::capi

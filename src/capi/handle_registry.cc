#include "capi/handle_registry.h"

namespace morvix::capi {

uint64_t HandleRegistry::Store(ObjectKind kind, std::shared_ptr<void> object,
                               std::shared_ptr<void> keep_alive) {
  std::lock_guard lock(mu_);
  entries_.Reserve(entries_.size() + 1);
  const uint64_t handle = next_handle_++;
  entries_.Insert(handle, Entry{.object = std::move(object),
                                .keep_alive = std::move(keep_alive),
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
  ++entry->ref_count;
  return Lease(this, handle, entry->object);
}

// Entries leave the table under the lock but their objects are destroyed
// after it is released (`doomed` outlives `lock`): a document's destructor
// closes its database.

void HandleRegistry::Release(uint64_t handle) {
  std::optional<Entry> doomed;
  std::lock_guard lock(mu_);
  Entry* entry = entries_.Find(handle);
  if (entry == nullptr) return;
  if (--entry->ref_count <= 0 && entry->closed) {
    doomed = entries_.Extract(handle);
  }
}

bool HandleRegistry::MarkClosed(uint64_t handle) {
  std::optional<Entry> doomed;
  std::lock_guard lock(mu_);
  Entry* entry = entries_.Find(handle);
  if (entry == nullptr || entry->closed) return false;
  entry->closed = true;
  if (--entry->ref_count <= 0) doomed = entries_.Extract(handle);
  return true;
}

bool HandleRegistry::DeleteHandle(uint64_t handle) {
  std::optional<Entry> doomed;
  std::lock_guard lock(mu_);
  doomed = entries_.Extract(handle);
  return doomed.has_value();
}

size_t HandleRegistry::GetActiveHandleCount() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace morvix::capi

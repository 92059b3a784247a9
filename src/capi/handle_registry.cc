#include "capi/handle_registry.h"

#include <mutex>
#include <shared_mutex>

namespace morvix::capi {

HandleRegistry::HandleType HandleRegistry::TypeOf(ObjectKind kind) {
  if (kind == ObjectKind::kContentNode) return kTypeContentNode;
  if (kind == ObjectKind::kTaxonomy) return kTypeTaxonomy;
  return kTypeDocument;
}

uint64_t HandleRegistry::Store(ObjectKind kind, std::shared_ptr<void> object,
                               std::shared_ptr<void> keep_alive) {
  std::unique_lock lock(mu_);
  const uint64_t handle = next_handle_++;
  entries_.emplace(handle, Entry{.type = TypeOf(kind),
                                 .kind = kind,
                                 .object = std::move(object),
                                 .keep_alive = std::move(keep_alive)});
  return handle;
}

uint64_t HandleRegistry::StoreAll(ObjectKind kind,
                                  std::vector<NewEntry> entries) {
  const HandleType type = TypeOf(kind);
  std::unique_lock lock(mu_);
  const uint64_t first = next_handle_;
  for (NewEntry& entry : entries) {
    entries_.emplace(next_handle_++,
                     Entry{.type = type,
                           .kind = kind,
                           .object = std::move(entry.object),
                           .keep_alive = std::move(entry.keep_alive)});
  }
  return first;
}

std::optional<HandleObject> HandleRegistry::Get(uint64_t handle) const {
  std::shared_lock lock(mu_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return std::nullopt;
  return HandleObject{it->second.kind, it->second.object};
}

std::optional<HandleRegistry::Lease> HandleRegistry::AcquireDocument(
    uint64_t handle) {
  std::unique_lock lock(mu_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return std::nullopt;
  Entry& entry = it->second;
  if (entry.type != kTypeDocument || entry.closed) return std::nullopt;
  if (entry.kind != ObjectKind::kDocument) return std::nullopt;
  ++entry.ref_count;
  return Lease(this, handle, entry.object);
}

// Entries leave the map under the lock but their objects are destroyed
// after it is released (`doomed` outlives `lock`): a document's destructor
// closes its database.

void HandleRegistry::Release(uint64_t handle) {
  std::optional<Entry> doomed;
  std::unique_lock lock(mu_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return;
  if (--it->second.ref_count <= 0 && it->second.closed) {
    doomed = std::move(it->second);
    entries_.erase(it);
  }
}

bool HandleRegistry::MarkClosed(uint64_t handle) {
  std::optional<Entry> doomed;
  std::unique_lock lock(mu_);
  auto it = entries_.find(handle);
  if (it == entries_.end() || it->second.closed) return false;
  it->second.closed = true;
  if (--it->second.ref_count <= 0) {
    doomed = std::move(it->second);
    entries_.erase(it);
  }
  return true;
}

bool HandleRegistry::DeleteHandle(uint64_t handle) {
  std::optional<Entry> doomed;
  std::unique_lock lock(mu_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return false;
  doomed = std::move(it->second);
  entries_.erase(it);
  return true;
}

size_t HandleRegistry::GetActiveHandleCount() const {
  std::shared_lock lock(mu_);
  return entries_.size();
}

}  // namespace morvix::capi

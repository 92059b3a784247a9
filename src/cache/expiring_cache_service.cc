/*
 * Maps cache names to expiring stores and keeps the hit and miss counts. Registration changes the
 * maps under the exclusive registry lock. Get and Set hold that lock in shared mode just long
 * enough to find the entry, then rely on the store's own lock, so slow work on one cache does not
 * block lookups in another. Set also makes room in a full cache before it stores.
 */
#include "cache/expiring_cache_service.h"

#include <chrono>

namespace morvix::cache {

using std::chrono::minutes;

std::vector<CacheConfig> DefaultCacheConfigs() {
  constexpr auto kGlobal = CacheScope::kScopeGlobal;
  constexpr auto kDocument = CacheScope::kScopeDocument;
  // Values follow the field order of CacheConfig: name, scope, time to live, sweep interval,
  // maximum size. Thus "selector-ast" entries live 30 minutes, are swept every 5, and eviction
  // starts at 100 stored entries.
  return {
      {"selector-ast", kGlobal, minutes(30), minutes(5), 100},
      {"regex-selector", kGlobal, minutes(60), minutes(10), 500},
      {"regex-formula", kGlobal, minutes(60), minutes(10), 500},
      {"formula-ast", kGlobal, minutes(30), minutes(5), 200},
      {"cel-env", kGlobal, minutes(60), minutes(10), 50},
      {"cel-program", kGlobal, minutes(30), minutes(5), 200},
      {"formula-value", kDocument, minutes(0), minutes(0), 0},
      {"validation-state", kDocument, minutes(0), minutes(0), 0},
      {"export", kDocument, minutes(5), minutes(1), 0},
  };
}

ExpiringCacheService::ExpiringCacheService(const Clock& clock)
    : clock_(clock) {}

ExpiringCacheService::~ExpiringCacheService() = default;

Status ExpiringCacheService::RegisterCache(const CacheConfig& config) {
  // One exclusive lock spans the duplicate check and the inserts, so two threads registering the
  // same name cannot both succeed.
  std::unique_lock lock(mu_);
  if (configs_.contains(config.Name)) {
    return Fail(Errorf("cache {} already registered", config.Name));
  }
  configs_.emplace(config.Name, config);
  if (config.Scope != CacheScope::kScopeGlobal) {
    // Indexing creates an empty inner map, which makes the name known to GetStats. FindGlobal does
    // not look here, which is why Get and Set ignore such names.
    document_caches_[config.Name];
    return {};
  }
  // Building the entry also starts its sweeper thread when the cleanup interval is positive.
  global_caches_.emplace(config.Name,
                         std::make_unique<CacheEntry>(config, clock_));
  return {};
}

ExpiringCacheService::CacheEntry* ExpiringCacheService::FindGlobal(
    std::string_view name) const {
  std::shared_lock lock(mu_);
  auto it = global_caches_.find(name);
  return it == global_caches_.end() ? nullptr : it->second.get();
}

std::optional<std::any> ExpiringCacheService::Get(std::string_view name,
                                                  std::string_view key) {
  CacheEntry* entry = FindGlobal(name);
  if (entry == nullptr) return std::nullopt;
  // An expired entry that still awaits its sweep comes back empty from the store and so counts as
  // a miss.
  std::optional<std::any> value = entry->store.Get(key);
  (value.has_value() ? entry->hits : entry->misses).fetch_add(1);
  return value;
}

void ExpiringCacheService::Set(std::string_view name, std::string_view key,
                               std::any value) {
  CacheEntry* entry = FindGlobal(name);
  if (entry == nullptr) return;
  if (entry->config.MaxSize > 0) {
    std::lock_guard<std::mutex> lock(entry->size_mu);
    // Count includes expired entries, while EvictOldest considers unexpired ones only. At most one
    // entry is evicted per call.
    if (entry->store.Count() >= entry->config.MaxSize) EvictOldest(*entry);
  }
  entry->store.Set(key, std::move(value));
}

// Deletes the unexpired entry that expires soonest (one that never expires
// counts as expiring at 0, so it goes first). Ties go to the entry met first.
// Whether anything was found is tracked apart from the key, so that an entry
// stored under the empty key can be evicted like any other.
void ExpiringCacheService::EvictOldest(CacheEntry& entry) {
  // The snapshot is a copy, so `oldest` stays valid while other threads change the store, and
  // deleting a key that has meanwhile gone does nothing.
  const auto snapshot = entry.store.UnexpiredExpiries();
  const std::pair<std::string, int64_t>* oldest = nullptr;
  for (const auto& candidate : snapshot) {
    if (oldest == nullptr || candidate.second < oldest->second)
      oldest = &candidate;
  }
  if (oldest != nullptr) entry.store.Delete(oldest->first);
}

CacheStats ExpiringCacheService::GetStats(std::string_view name) {
  std::shared_lock lock(mu_);
  CacheStats stats;
  stats.Name = std::string(name);
  auto add = [&stats](const CacheEntry& entry) {
    stats.ItemCount += entry.store.Count();
    stats.Hits += entry.hits.load();
    stats.Misses += entry.misses.load();
  };
  // An unknown name matches neither map and yields its own name with zero counts.
  if (auto it = global_caches_.find(name); it != global_caches_.end()) {
    add(*it->second);
  } else if (auto doc = document_caches_.find(name);
             doc != document_caches_.end()) {
    for (const auto& [document, entry] : doc->second) add(*entry);
  }
  return stats;
}

void ExpiringCacheService::SweepNow() {
  // A shared lock is enough because the map itself does not change; each store locks itself for
  // the deletion.
  std::shared_lock lock(mu_);
  for (const auto& [name, entry] : global_caches_) entry->store.DeleteExpired();
}

std::unique_ptr<ExpiringCacheService> NewExpiringCacheService(
    const Clock& clock) {
  auto service = std::make_unique<ExpiringCacheService>(clock);
  // The results can be dropped because the service is new and the built-in names are distinct.
  for (const CacheConfig& config : DefaultCacheConfigs()) {
    (void)service->RegisterCache(config);
  }
  return service;
}

CacheService& GetGlobalCacheService() {
  // Created once, on first use, and never destroyed: its sweepers run for the
  // rest of the process.
  static CacheService* const service = NewExpiringCacheService().release();
  return *service;
}

}  // namespace morvix::cache

// The implementation of CacheService over expiring stores: one store per
// registered global cache, with hit and miss counters and a soft size bound.
#ifndef MORVIX_CACHE_EXPIRING_CACHE_SERVICE_H_
#define MORVIX_CACHE_EXPIRING_CACHE_SERVICE_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "cache/cache_service.h"
#include "cache/expiring_store.h"
#include "common/clock.h"

namespace morvix::cache {

class ExpiringCacheService final : public CacheService {
 public:
  // An empty service; see NewExpiringCacheService for one with the built-in
  // caches.
  explicit ExpiringCacheService(const Clock& clock = SystemClock());
  // Stops every sweeper.
  ~ExpiringCacheService() override;

  std::optional<std::any> Get(std::string_view name,
                              std::string_view key) override;
  void Set(std::string_view name, std::string_view key,
           std::any value) override;
  CacheStats GetStats(std::string_view name) override;
  Status RegisterCache(const CacheConfig& config) override;

  // Deletes the expired entries of every global cache at once, as their
  // sweepers do each interval.
  void SweepNow();

 private:
  struct CacheEntry {
    CacheEntry(const CacheConfig& cfg, const Clock& clock)
        : store(cfg.DefaultTTL, cfg.CleanupInterval, clock), config(cfg) {}

    ExpiringStore store;
    const CacheConfig config;
    std::atomic<uint64_t> hits{0};
    std::atomic<uint64_t> misses{0};
    // Serialises the size check and eviction of Set.
    std::mutex size_mu;
  };

  // Caches are never unregistered, so an entry outlives the lookup's lock.
  CacheEntry* FindGlobal(std::string_view name) const;
  static void EvictOldest(CacheEntry& entry);

  const Clock& clock_;
  mutable std::shared_mutex mu_;  // guards the three maps
  std::map<std::string, std::unique_ptr<CacheEntry>, std::less<>>
      global_caches_;
  // Per-document caches by name, then by document; registered, never filled.
  std::map<std::string, std::map<std::string, std::unique_ptr<CacheEntry>>,
           std::less<>>
      document_caches_;
  std::map<std::string, CacheConfig, std::less<>> configs_;
};

// A new service with the nine built-in caches registered (their sweepers
// started).
std::unique_ptr<ExpiringCacheService> NewExpiringCacheService(
    const Clock& clock = SystemClock());

}  // namespace morvix::cache

#endif  // MORVIX_CACHE_EXPIRING_CACHE_SERVICE_H_

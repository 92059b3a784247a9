// The process-wide service of named in-memory caches shared by the selector,
// formula and expression engines (compiled patterns, parsed formulas, CEL
// environments and programs). Nothing of a document is cached here.
#ifndef MORVIX_CACHE_CACHE_SERVICE_H_
#define MORVIX_CACHE_CACHE_SERVICE_H_

#include <any>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/error.h"

namespace morvix::cache {

enum class CacheScope : int { kScopeGlobal = 0, kScopeDocument = 1 };

struct CacheConfig {
  std::string Name;
  CacheScope Scope = CacheScope::kScopeGlobal;
  std::chrono::nanoseconds DefaultTTL{0};       // 0: entries never expire
  std::chrono::nanoseconds CleanupInterval{0};  // 0: no sweeping
  int64_t MaxSize = 0;                          // 0: unbounded
};

struct CacheStats {
  std::string Name;
  int64_t ItemCount = 0;
  uint64_t Hits = 0;
  uint64_t Misses = 0;
};

// The nine built-in configurations, in registration order.
std::vector<CacheConfig> DefaultCacheConfigs();

class CacheService {
 public:
  virtual ~CacheService() = default;

  // The value stored under `key` in the named global cache, if present and
  // unexpired. Counts a hit or a miss for known global caches.
  virtual std::optional<std::any> Get(std::string_view name,
                                      std::string_view key) = 0;
  // Stores `value` with the cache's default time to live, first evicting the
  // entry that expires soonest when the cache is full. Unknown or
  // document-scoped names do nothing.
  virtual void Set(std::string_view name, std::string_view key,
                   std::any value) = 0;
  virtual CacheStats GetStats(std::string_view name) = 0;
  // Fails with "cache <name> already registered" for a known name.
  virtual Status RegisterCache(const CacheConfig& config) = 0;
};

// The process-wide instance, made on first use with the built-in caches.
CacheService& GetGlobalCacheService();

}  // namespace morvix::cache

#endif  // MORVIX_CACHE_CACHE_SERVICE_H_

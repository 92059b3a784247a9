// A thread-safe key/value store whose entries expire, with an optional
// background sweeper that deletes expired entries at a fixed interval.
#ifndef MORVIX_CACHE_EXPIRING_STORE_H_
#define MORVIX_CACHE_EXPIRING_STORE_H_

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.h"

namespace morvix::cache {

class ExpiringStore {
 public:
  // A zero `default_ttl` keeps entries forever; a zero `sweep_interval`
  // starts no sweeper. The clock decides expiry; the sweeper's interval is
  // measured in real time.
  ExpiringStore(std::chrono::nanoseconds default_ttl,
                std::chrono::nanoseconds sweep_interval, const Clock& clock);
  // Stops and joins the sweeper.
  ~ExpiringStore();
  ExpiringStore(const ExpiringStore&) = delete;
  ExpiringStore& operator=(const ExpiringStore&) = delete;

  // Stores `value` with the default time to live, replacing any entry under
  // the same key.
  void Set(std::string_view key, std::any value);
  // The value of an unexpired entry. An entry expires once the clock is
  // past its expiry time; reading does not extend its life.
  std::optional<std::any> Get(std::string_view key) const;
  // All stored entries, expired ones not yet swept included.
  int64_t Count() const;
  // The keys of the unexpired entries with their expiry times (nanoseconds
  // since the epoch; 0 for entries that never expire), in no set order.
  std::vector<std::pair<std::string, int64_t>> UnexpiredExpiries() const;
  void Delete(std::string_view key);
  // Deletes every expired entry (what the sweeper does each interval).
  void DeleteExpired();

 private:
  struct Item {
    std::any value;
    int64_t expiry;  // 0: never
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };

  int64_t NowNanos() const { return clock_.Now().time_since_epoch().count(); }
  static bool Expired(const Item& item, int64_t now) {
    return item.expiry > 0 && now > item.expiry;
  }
  void SweepLoop();

  const std::chrono::nanoseconds default_ttl_;
  const std::chrono::nanoseconds sweep_interval_;
  const Clock& clock_;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Item, Hash, std::equal_to<>> items_;

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::thread sweeper_;
};

}  // namespace morvix::cache

#endif  // MORVIX_CACHE_EXPIRING_STORE_H_

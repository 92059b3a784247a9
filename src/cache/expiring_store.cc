/*
 * Stores values with an absolute expiry time under a reader-writer lock. Reads compare that time
 * with the clock and hide expired entries, while DeleteExpired, called by the optional sweeper
 * thread, frees them. The stop flag has its own mutex, so waiting for the next sweep never blocks
 * access to the items.
 */
#include "cache/expiring_store.h"

#include <system_error>

#include "logging/logger.h"

namespace morvix::cache {

ExpiringStore::ExpiringStore(std::chrono::nanoseconds default_ttl,
                             std::chrono::nanoseconds sweep_interval,
                             const Clock& clock)
    : default_ttl_(default_ttl),
      sweep_interval_(sweep_interval),
      clock_(clock) {
  if (sweep_interval_.count() <= 0) return;
  try {
    // Started in the constructor body, once the members that SweepLoop uses are initialised.
    sweeper_ = std::thread([this] { SweepLoop(); });
  } catch (const std::system_error& e) {
    // Without a sweeper, expired entries stay invisible and are replaced or
    // evicted as the cache is used.
    logging::Warn("failed to start cache sweeper", "error", e.what());
  }
}

ExpiringStore::~ExpiringStore() {
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    // Set under the mutex so that the sweeper cannot miss the notification between checking the
    // flag and going to sleep.
    stop_ = true;
  }
  stop_cv_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
}

void ExpiringStore::SweepLoop() {
  std::unique_lock<std::mutex> lock(stop_mu_);
  // A timeout returns false and runs a sweep; a stop returns true and ends the loop.
  while (!stop_cv_.wait_for(lock, sweep_interval_, [this] { return stop_; })) {
    // Released during the sweep so that the destructor can set the flag meanwhile; the next wait
    // sees it at once.
    lock.unlock();
    DeleteExpired();
    lock.lock();
  }
}

void ExpiringStore::Set(std::string_view key, std::any value) {
  // With a time to live of 30 and a clock at 100, the expiry is 130: the entry is still readable
  // at 130 and gone at 131.
  const int64_t expiry =
      default_ttl_.count() > 0 ? NowNanos() + default_ttl_.count() : 0;
  std::unique_lock lock(mu_);
  auto it = items_.find(key);
  if (it != items_.end()) {
    it->second = Item{std::move(value), expiry};
  } else {
    items_.emplace(std::string(key), Item{std::move(value), expiry});
  }
}

std::optional<std::any> ExpiringStore::Get(std::string_view key) const {
  const int64_t now = NowNanos();
  std::shared_lock lock(mu_);
  auto it = items_.find(key);
  if (it == items_.end() || Expired(it->second, now)) return std::nullopt;
  // The copy is made while the shared lock is held, so a concurrent Set or Delete cannot disturb
  // it.
  return it->second.value;
}

int64_t ExpiringStore::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int64_t>(items_.size());
}

std::vector<std::pair<std::string, int64_t>> ExpiringStore::UnexpiredExpiries()
    const {
  const int64_t now = NowNanos();
  std::vector<std::pair<std::string, int64_t>> out;
  std::shared_lock lock(mu_);
  out.reserve(items_.size());
  for (const auto& [key, item] : items_) {
    if (!Expired(item, now)) out.emplace_back(key, item.expiry);
  }
  return out;
}

void ExpiringStore::Delete(std::string_view key) {
  std::unique_lock lock(mu_);
  if (auto it = items_.find(key); it != items_.end()) items_.erase(it);
}

void ExpiringStore::DeleteExpired() {
  const int64_t now = NowNanos();
  // Values are destroyed outside the lock: they may be large.
  std::vector<std::any> dropped;
  std::unique_lock lock(mu_);
  for (auto it = items_.begin(); it != items_.end();) {
    if (Expired(it->second, now)) {
      dropped.push_back(std::move(it->second.value));
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
}

}  // namespace morvix::cache

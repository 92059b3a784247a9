/*
 * Keeps error records in a map keyed by thread number, under a shared mutex: readers share the
 * lock and Set takes it alone. CurrentThreadId supplies a number fit for the key. Set works out
 * the text and code before it locks, then stores or erases the record and at times sweeps out old
 * ones in the same call, so no background thread is needed.
 */
#include "capi/last_error.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "common/error.h"
#include "model/errors.h"

namespace morvix::capi {
namespace {

int64_t UnixSeconds(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             clock.Now().time_since_epoch())
      .count();
}

}  // namespace

std::string ErrorRecord::Text() const {
  if (!message.empty()) return message;
  if (error.has_value()) return error->Text();
  return "";
}

int ErrorCode(const Error& err) {
  if (Is(err, ErrNotFound)) return kCodeNotFound;
  if (Is(err, model::ErrInvalidDocumentStructure)) return kCodeInvalidStructure;
  return kCodeOther;
}

uint64_t CurrentThreadId() {
  static std::atomic<uint64_t> next{1};
  // fetch_add returns the old value, so the first thread to ask gets 1. Relaxed order is enough
  // because the numbers only have to differ.
  thread_local const uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

int ErrorStore::Set(uint64_t thread_id, const std::optional<Error>& err) {
  ErrorRecord record;
  if (err.has_value()) {
    record.error = err;
    record.message = err->Text();
    record.code = ErrorCode(*err);
  }
  const int code = record.code;
  std::unique_lock lock(mu_);
  const int64_t now = UnixSeconds(clock_);
  if (code != kCodeNone) {
    record.access_time = now;
    records_.insert_or_assign(thread_id, std::move(record));
  } else {
    records_.erase(thread_id);
  }
  ++stores_;
  // Stores that clear an error count too. The record just stored survives the sweep, which uses
  // the same `now`.
  if (stores_ % kCleanupEvery == 0 || records_.size() > kCrowded) {
    CleanUpLocked(now);
  }
  return code;
}

ErrorRecord ErrorStore::Get(uint64_t thread_id) const {
  std::shared_lock lock(mu_);
  auto it = records_.find(thread_id);
  if (it == records_.end()) return ErrorRecord{};
  return it->second;
}

size_t ErrorStore::Size() const {
  std::shared_lock lock(mu_);
  return records_.size();
}

void ErrorStore::CleanUpLocked(int64_t now) {
  const int64_t max_age =
      records_.size() > kCrowded ? kCrowdedMaxAgeSeconds : kMaxAgeSeconds;
  const int64_t cutoff = now - max_age;
  std::erase_if(records_, [cutoff](const auto& entry) {
    // With `now` at 1000 the cutoff is 700, or 940 when crowded. A record from exactly the cutoff
    // second stays.
    return entry.second.access_time < cutoff;
  });
}

}  // namespace morvix::capi

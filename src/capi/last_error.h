// The per-thread last error of the C interface: what the host reads with
// MorvixGetLastError and MorvixGetLastErrorMessage. Records are kept per
// thread identity and dropped by age, so threads that end leave nothing
// behind for long.
#ifndef MORVIX_CAPI_LAST_ERROR_H_
#define MORVIX_CAPI_LAST_ERROR_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "common/clock.h"
#include "common/error.h"

namespace morvix::capi {

// Last-error codes as the host sees them.
inline constexpr int kCodeNone = 0;
inline constexpr int kCodeNotFound = 2;
inline constexpr int kCodeInvalidStructure = 4;
inline constexpr int kCodeOther = 100;

// One thread's last error. An empty record (code 0) means no error.
struct ErrorRecord {
  std::optional<Error> error;
  int code = kCodeNone;
  std::string message;
  int64_t access_time = 0;  // Unix seconds of the store

  // The message, else the error's text, else "".
  std::string Text() const;
};

// The code the host sees for an error: 2 when its chain holds the database's
// no-rows error, 4 when it holds the model's "invalid document structure"
// error, 100 otherwise.
int ErrorCode(const Error& err);

// The calling thread's identity: a positive number, fixed for the thread's
// life and never given to another thread.
uint64_t CurrentThreadId();

class ErrorStore {
 public:
  // Records older than this are dropped by a clean-up...
  static constexpr int64_t kMaxAgeSeconds = 300;
  // ...or older than this while more than kCrowded records are held, in
  // which case every store cleans up.
  static constexpr int64_t kCrowdedMaxAgeSeconds = 60;
  static constexpr size_t kCrowded = 10000;
  // A clean-up runs on every store whose count is a multiple of this.
  static constexpr uint64_t kCleanupEvery = 1000;

  explicit ErrorStore(const Clock& clock = SystemClock()) : clock_(clock) {}
  ErrorStore(const ErrorStore&) = delete;
  ErrorStore& operator=(const ErrorStore&) = delete;

  // Records `err` as the thread's last error, or forgets the thread's error
  // when `err` is empty. Returns the code stored.
  int Set(uint64_t thread_id, const std::optional<Error>& err);
  // The thread's record, or an empty record.
  ErrorRecord Get(uint64_t thread_id) const;
  // Number of threads holding an error.
  size_t Size() const;

 private:
  void CleanUpLocked(int64_t now);

  const Clock& clock_;
  mutable std::shared_mutex mu_;
  std::unordered_map<uint64_t, ErrorRecord> records_;
  uint64_t stores_ = 0;
};

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_LAST_ERROR_H_

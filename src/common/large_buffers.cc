#include "common/large_buffers.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "common/huge_pages.h"

namespace morvix {
namespace {

constexpr size_t kPage = size_t{2} << 20;
// At most this many freed buffers are kept, the oldest going first.
constexpr size_t kMaxKept = 32;

using Clock = std::chrono::steady_clock;

size_t MappedSize(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

struct Kept {
  void* data;
  size_t size;  // mapped
  Clock::time_point freed;
};

class Keeper {
 public:
  void* Take(size_t size) {
    std::lock_guard<std::mutex> lock(mu_);
    DecayLocked(Clock::now());
    // The most recently freed buffer of that size (the mapped size is
    // found again from the size asked when it is freed).
    size_t best = kept_.size();
    for (size_t i = kept_.size(); i > 0; --i) {
      if (kept_[i - 1].size == size) {
        best = i - 1;
        break;
      }
    }
    if (best == kept_.size()) return nullptr;
    void* data = kept_[best].data;
    bytes_ -= kept_[best].size;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
    return data;
  }

  void Give(void* data, size_t size) {
    std::lock_guard<std::mutex> lock(mu_);
    const Clock::time_point now = Clock::now();
    if (kept_.size() == kMaxKept) {
      Unmap(kept_.front());
      kept_.erase(kept_.begin());
    }
    kept_.push_back({data, size, now});
    bytes_ += size;
    DecayLocked(now);
  }

  size_t Bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
  }

  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Kept& k : kept_) Unmap(k);
    kept_.clear();
  }

 private:
  void Unmap(const Kept& k) {
    bytes_ -= k.size;
    UnmapHugePages(k.data, k.size);
  }
  // Oldest first: drops the front while it is too old.
  void DecayLocked(Clock::time_point now) {
    size_t old = 0;
    while (old < kept_.size() && now - kept_[old].freed > kLargeBufferDecay) {
      Unmap(kept_[old]);
      ++old;
    }
    kept_.erase(kept_.begin(),
                kept_.begin() + static_cast<std::ptrdiff_t>(old));
  }

  std::mutex mu_;
  std::vector<Kept> kept_;  // by the time they were freed
  size_t bytes_ = 0;
};

Keeper& TheKeeper() {
  static Keeper* const keeper = new Keeper();  // used during exit too
  return *keeper;
}

}  // namespace

void* AllocateLarge(size_t bytes) {
  if (kPlainAllocations) return ::operator new (bytes, std::align_val_t{kPage});
  const size_t size = MappedSize(bytes);
  if (size < bytes) throw std::bad_alloc();
  if (void* kept = TheKeeper().Take(size)) return kept;
  void* data = MapHugePages(size);
  if (data == nullptr) throw std::bad_alloc();
  return data;
}

void FreeLarge(void* data, size_t bytes) noexcept {
  if (data == nullptr) return;
  if (kPlainAllocations) {
    ::operator delete (data, std::align_val_t{kPage});
    return;
  }
  TheKeeper().Give(data, MappedSize(bytes));
}

size_t LargeBuffersKeptForTesting() { return TheKeeper().Bytes(); }

void ReleaseLargeBuffersForTesting() { TheKeeper().ReleaseAll(); }

}  // namespace morvix

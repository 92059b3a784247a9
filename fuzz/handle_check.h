// Harnesses that call the C interface free every handle they are given; a
// handle left registered keeps its object alive, so a leak the sanitizer
// cannot see (the registry still reaches it) grows the process per input.
#ifndef MORVIX_FUZZ_HANDLE_CHECK_H_
#define MORVIX_FUZZ_HANDLE_CHECK_H_

#include <cstdint>

namespace morvix::fuzz {

// Aborts at the end of its scope when more handles are registered than at
// its start.
class HandleCheck {
 public:
  HandleCheck();
  ~HandleCheck();
  HandleCheck(const HandleCheck&) = delete;
  HandleCheck& operator=(const HandleCheck&) = delete;

 private:
  uint64_t before_;
};

}  // namespace morvix::fuzz

#endif  // MORVIX_FUZZ_HANDLE_CHECK_H_

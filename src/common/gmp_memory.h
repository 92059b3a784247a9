// GMP's memory when the C allocator has none left. GMP's own allocation
// functions end the process when malloc fails, and GMP allows no other way
// out: its allocation functions must return memory (they may neither return
// NULL, nor throw, nor jump). The functions installed here allocate exactly
// as GMP's own do while malloc succeeds; when it fails they hand out memory
// from a fixed reserve instead and note the shortage for the calling
// thread. Decimal takes the note after its GMP calls and fails with
// std::bad_alloc, which gives the reserve back as its numbers go. Decimal
// bounds its numbers' sizes, so that one operation's needs fit the reserve
// several times over; only when the reserve is used up as well does the
// process end, with GMP's own message.
#ifndef MORVIX_COMMON_GMP_MEMORY_H_
#define MORVIX_COMMON_GMP_MEMORY_H_

#include <cstddef>

namespace morvix::gmp_memory {

// The size of the reserve. The operation that needs most, a division of
// numbers at Decimal's bounds, takes about 1.2 MiB of GMP's memory.
inline constexpr size_t kReserveBytes = size_t{16} << 20;

// Installs the functions, once for the process (GMP's functions are the
// process's), and only over GMP's own: a program that set functions of its
// own before keeps them. True when ours are in place.
bool Install();

// Whether an allocation of the calling thread was served from the reserve
// since the last call; the note is cleared.
bool TakeShortage() noexcept;

// Throws std::bad_alloc when TakeShortage() says so.
void ThrowOnShortage();

// Bytes of the reserve in use (for tests).
size_t ReserveInUse();

}  // namespace morvix::gmp_memory

#endif  // MORVIX_COMMON_GMP_MEMORY_H_

// UUIDs in their 36-character lower-case hyphenated text form.
#ifndef MORVIX_COMMON_UUID_H_
#define MORVIX_COMMON_UUID_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace morvix {

using UuidBytes = std::array<uint8_t, 16>;

// A random (version 4, RFC 4122 variant) UUID from the system's secure random
// source; fails only when that source fails.
Result<std::string> NewUuidV4();

// The text form of 16 bytes, as given (no version or variant bits set).
std::string FormatUuid(const UuidBytes& bytes);

// The text form of exactly 16 given bytes; any other length fails.
Result<std::string> UuidFromBytes(std::span<const uint8_t> bytes);

// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case), also with a
// "urn:uuid:" prefix, in braces, or as 32 hex digits without hyphens.
Result<UuidBytes> ParseUuid(std::string_view text);

}  // namespace morvix

#endif  // MORVIX_COMMON_UUID_H_

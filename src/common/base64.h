// Padded standard Base64 (RFC 4648 alphabet with '=' padding).
#ifndef MORVIX_COMMON_BASE64_H_
#define MORVIX_COMMON_BASE64_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace morvix {

std::string Base64Encode(std::span<const uint8_t> bytes);
std::string Base64Encode(std::string_view bytes);

// Decodes padded standard Base64. Line breaks (CR, LF) are skipped; any other
// character outside the alphabet, or missing or misplaced padding, fails with
// "illegal base64 data at input byte <n>".
Result<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace morvix

#endif  // MORVIX_COMMON_BASE64_H_

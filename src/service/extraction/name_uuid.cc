/*
 * Derives a uuid from the MD5 digest of a text, overwriting only the version and variant bits.
 */
#include "service/extraction/name_uuid.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "common/uuid.h"

namespace morvix::service::extraction {

std::string NameBasedUuid(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(),
             nullptr);
  UuidBytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  // For "abc", byte 6 goes from 4f to 3f (version 3) and byte 8 from d6 to 96 (standard variant).
  bytes[6] = (bytes[6] & 0x0F) | 0x30;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  return FormatUuid(bytes);
}

}  // namespace morvix::service::extraction

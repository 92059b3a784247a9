// Cutting texts to a byte limit.
#ifndef MORVIX_SERVICE_EXTRACTION_TEXT_LIMIT_H_
#define MORVIX_SERVICE_EXTRACTION_TEXT_LIMIT_H_

#include <cstddef>
#include <string>

namespace morvix::service::extraction {

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t limit);

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_TEXT_LIMIT_H_

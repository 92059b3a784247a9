// Name-based uuids: the same text always gives the same uuid.
#ifndef MORVIX_SERVICE_EXTRACTION_NAME_UUID_H_
#define MORVIX_SERVICE_EXTRACTION_NAME_UUID_H_

#include <string>
#include <string_view>

namespace morvix::service::extraction {

// The MD5 digest of the text (no namespace), marked as a version-3 uuid of
// the standard variant: "abc" gives 90015098-3cd2-3fb0-9696-3f7d28e17f72.
std::string NameBasedUuid(std::string_view text);

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_NAME_UUID_H_

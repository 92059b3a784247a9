// An embedded source file: one row of the document's native documents.
#ifndef MORVIX_MODEL_NATIVE_DOCUMENT_H_
#define MORVIX_MODEL_NATIVE_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace morvix::model {

struct NativeDocument {
  uint64_t ID = 0;
  std::string Filename;
  std::string MimeType;
  std::vector<uint8_t> Data;
  // As the caller gives it; not derived from Data.
  int64_t Size = 0;
  // Empty means none (stored as NULL).
  std::string Checksum;

  friend bool operator==(const NativeDocument&,
                         const NativeDocument&) = default;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NATIVE_DOCUMENT_H_

// Document files: opened from bytes, walked (a bounded number of nodes and
// every document-wide list), edited once, saved, closed and opened again
// from the saved file.
#include <morvix/morvix.h>

#include <cstddef>
#include <cstdint>

#include "document_walk.h"
#include "handle_check.h"

namespace {

constexpr size_t kMaxDocumentBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxDocumentBytes) return -1;
  const morvix::fuzz::HandleCheck handles;
  const uint64_t doc =
      OpenDocumentFromBytes(data, static_cast<int>(size), size % 2);
  if (doc == 0) {
    ClearError();
    return 0;
  }
  morvix::fuzz::ReadDocument(doc);
  const bool damaged = morvix::fuzz::Walk(doc);
  morvix::fuzz::SaveCloseAndReopen(doc, damaged);
  ClearError();
  return 0;
}

// Document JSON import: one JSON text becomes a fresh document, which is
// then read as text (pages, lines, its own JSON form, imported again),
// walked, edited, saved, closed and opened again from the saved file.
#include <morvix/morvix.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "document_walk.h"
#include "handle_check.h"

namespace {

constexpr size_t kMaxJsonBytes = 1 << 16;

void Drop(char* text) { FreeString(text); }

void ReadAsText(uint64_t doc) {
  Drop(GetPrettyPages(doc));
  Drop(GetPrettyPage(doc, 0));
  Drop(GetDocumentLines(doc));
  char* json = GetDocumentJSON(doc);
  if (json == nullptr) return;
  const uint64_t again = CreateDocumentFromJSON(json, 0);
  FreeString(json);
  if (again != 0) (void)CloseDocument(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text is a C string: what follows a NUL byte would never be read.
  if (size > kMaxJsonBytes ||
      (size > 0 && std::memchr(data, 0, size) != nullptr)) {
    return -1;
  }
  const morvix::fuzz::HandleCheck handles;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint64_t doc = CreateDocumentFromJSON(text.c_str(), 0);
  if (doc == 0) {
    ClearError();
    return 0;
  }
  ReadAsText(doc);
  morvix::fuzz::ReadDocument(doc);
  const bool damaged = morvix::fuzz::Walk(doc);
  morvix::fuzz::SaveCloseAndReopen(doc, damaged);
  ClearError();
  return 0;
}

/*
 * Copies a text once into a shared buffer; an empty text gets no buffer and no owner.
 */
#include "common/shared_text.h"

#include <cstring>

namespace morvix {

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  std::shared_ptr<char[]> buffer =
      std::make_shared_for_overwrite<char[]>(text.size());
  std::memcpy(buffer.get(), text.data(), text.size());
  view_ = std::string_view(buffer.get(), text.size());
  owner_ = std::move(buffer);
}

}  // namespace morvix

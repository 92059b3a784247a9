/*
 * Collects formatted syntax errors, quotes input for them, and converts between UTF-8 and code
 * points.
 */
#include "common/syntax_text.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace morvix {

void SyntaxErrorListener::SyntaxError(int line, int column,
                                      std::string_view message) {
  errors_.push_back(fmt::format("line {}:{} {}", line, column, message));
}

std::string QuoteForMessage(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::u32string DecodeCodePoints(std::string_view text) {
  std::u32string runes;
  // The byte count is an upper bound, as each code point takes at least one byte.
  runes.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    DecodedRune r = DecodeRune(text, i);
    runes.push_back(r.rune);
    // Moves at least one byte even for a size of 0, so the loop ends.
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
  }
  return runes;
}

std::string EncodeCodePoints(std::u32string_view runes, size_t begin,
                             size_t end) {
  std::string out;
  // A begin at or past either limit gives an empty string.
  for (size_t i = begin; i < end && i < runes.size(); ++i) {
    AppendRune(out, runes[i]);
  }
  return out;
}

}  // namespace morvix

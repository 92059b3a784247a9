// What the hand-written expression lexers and parsers share: the source as
// code points with a line and column position, the collected syntax error
// messages, and the quoting of offending input in those messages.
#ifndef MORVIX_COMMON_SYNTAX_TEXT_H_
#define MORVIX_COMMON_SYNTAX_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvix {

// Collects "line %d:%d %s" messages from a lexer and its parser, in the
// order they are reported.
class SyntaxErrorListener {
 public:
  void SyntaxError(int line, int column, std::string_view message);
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  std::vector<std::string> errors_;
};

// `text` between single quotes, with tab, line feed and carriage return
// written as \t, \n and \r.
std::string QuoteForMessage(std::string_view text);

// The code points of `text`; a byte that starts no valid UTF-8 sequence
// becomes U+FFFD, one per byte.
std::u32string DecodeCodePoints(std::string_view text);

// The code points [begin, end) of `runes` (clamped to its end) as UTF-8.
std::string EncodeCodePoints(std::u32string_view runes, size_t begin,
                             size_t end);

// A read position in a source: the line from 1, the column from 0 in code
// points.
struct LineColumn {
  int line = 1;
  int column = 0;

  // Moves past `c`.
  void Step(char32_t c) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
};

}  // namespace morvix

#endif  // MORVIX_COMMON_SYNTAX_TEXT_H_

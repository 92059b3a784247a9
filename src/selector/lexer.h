// The selector lexer: cuts the code points of a selector into tokens on
// demand (longest match, then the earlier rule), skipping white space and
// reporting texts that form no token to a syntax error collector.
#ifndef MORVIX_SELECTOR_LEXER_H_
#define MORVIX_SELECTOR_LEXER_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/syntax_text.h"
#include "selector/token.h"

namespace morvix::selector {

using SyntaxErrorListener = ::morvix::SyntaxErrorListener;

class Lexer {
 public:
  // Bytes that start no valid UTF-8 sequence become U+FFFD, one per byte.
  Lexer(std::string_view text, SyntaxErrorListener* listener);

  // The next token; at the end of the input, kEof every time.
  Token NextToken();

 private:
  struct Match {
    int type = kEof;
    size_t length = 0;  // 0: no rule accepted a prefix
    size_t reach = 0;   // code points some rule could consume before failing
  };
  Match Longest(size_t pos) const;
  void Advance(size_t count);

  std::u32string input_;
  SyntaxErrorListener* listener_;
  size_t pos_ = 0;
  LineColumn at_;
  int next_index_ = 0;
};

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_LEXER_H_

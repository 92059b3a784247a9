// The formula lexer: cuts the code points of a formula into tokens, on
// demand, reporting texts that form no token to a syntax error collector.
#ifndef MORVIX_FORMULA_LEXER_H_
#define MORVIX_FORMULA_LEXER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/syntax_text.h"

namespace morvix::formula {

// Token numbers; they order the expected-token lists of messages.
enum TokenType : int {
  kEof = -1,
  kLParen = 1,
  kRParen = 2,
  kLBrack = 3,
  kRBrack = 4,
  kComma = 5,
  kAt = 6,
  kNumber = 7,
  kString = 8,
  kTrue = 9,
  kFalse = 10,
  kNull = 11,
  kIdentifier = 12,
  kFunctionName = 13,
  kWs = 14,
  kAdd = 15,
  kSub = 16,
  kMul = 17,
  kDiv = 18,
  kLt = 19,
  kGt = 20,
  kEq = 21,
  kNeq = 22,
  kLte = 23,
  kGte = 24,
  kAnd = 25,
  kOr = 26,
  kNot = 27,
  kConcat = 28,
  kPower = 29,
};

// The name of a token type in messages: "'('", "NUMBER", "<EOF>".
std::string_view TokenDisplayName(int type);

struct Token {
  int type = kEof;
  std::string text;  // UTF-8
  int line = 1;      // from 1
  int column = 0;    // from 0, in code points
  int index = 0;     // position among the tokens handed to the parser
};

using SyntaxErrorListener = ::morvix::SyntaxErrorListener;

class Lexer {
 public:
  // Bytes that are not valid UTF-8 become U+FFFD, one per byte.
  Lexer(std::string_view text, SyntaxErrorListener* listener);

  // The next token; the end of the input repeats as kEof.
  Token NextToken();

 private:
  void AdvanceTo(size_t pos);
  // Length of the longest token at pos (0 if none) and its type; when none,
  // `fail` is the index of the code point at which no token could continue.
  size_t Match(size_t pos, int& type, size_t& fail) const;

  std::u32string input_;
  SyntaxErrorListener* listener_;
  size_t pos_ = 0;
  LineColumn at_;
  int next_index_ = 0;
};

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_LEXER_H_

// The token vocabulary of the selector language: token types in the order
// that numbers them, their display names in messages, and sets of types.
#ifndef MORVIX_SELECTOR_TOKEN_H_
#define MORVIX_SELECTOR_TOKEN_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace morvix::selector {

enum TokenType : int {
  kEof = -1,
  kOr = 1,
  kAnd = 2,
  kIntersect = 3,
  kPipeline = 4,
  kPathSep = 5,
  kAbbrevPathSep = 6,
  kAbbrevStepSelf = 7,
  kAbbrevStepParent = 8,
  kAxisSep = 9,
  kAbbrevAxisAt = 10,
  kLParen = 11,
  kRParen = 12,
  kLBracket = 13,
  kRBracket = 14,
  kUnion = 15,
  kEquals = 16,
  kRelOp = 17,
  kPlus = 18,
  kMinus = 19,
  kStar = 20,
  kComma = 21,
  kColon = 22,
  kDollar = 23,
  kTrue = 24,
  kFalse = 25,
  kLiteral = 26,
  kFloat = 27,
  kInteger = 28,
  kParentAxis = 29,
  kChildAxis = 30,
  kDescendantAxis = 31,
  kDescendantOrSelfAxis = 32,
  kAncestorAxis = 33,
  kSelfAxis = 34,
  kNcName = 35,
  kFuncName = 36,
  kAxisName = 37,
  kWs = 38,
};

inline constexpr int kMaxTokenType = kWs;

// How messages name a token type: its literal name ("'or'", "'/'") where it
// has one, else its symbolic name ("EQUALS", "NCNAME"); "<EOF>" for the end.
std::string_view TokenDisplayName(int type);
// The symbolic name ("OR", "NCNAME", "EOF").
std::string_view TokenSymbolicName(int type);

struct Token {
  int type = kEof;
  std::string text;  // UTF-8, exactly as matched ("<EOF>" for the end)
  int line = 1;      // from 1
  int column = 0;    // from 0, in code points
  int index = 0;     // position among the tokens handed to the parser
};

// A set of token types (the end of input included).
using TokenSet = uint64_t;

constexpr TokenSet Bit(int type) { return TokenSet{1} << (type + 1); }
constexpr bool Contains(TokenSet set, int type) {
  return (set & Bit(type)) != 0;
}

// "'x'" for one type, "{'x', 'y'}" for several, in type order.
std::string TokenSetText(TokenSet set);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_TOKEN_H_

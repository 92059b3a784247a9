/*
 * Cuts a formula into tokens, one per call. The text is decoded to code points first, so positions
 * count characters and not bytes. NextToken skips white space, asks Match how long the token at
 * the current position is, and moves on through AdvanceTo, which keeps line and column in step.
 * Where nothing matches, the dropped text goes to the listener and reading continues, so the
 * caller still reaches kEof.
 */
#include "formula/lexer.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace morvix::formula {
namespace {

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsWord(char32_t c) { return IsDigit(c) || IsLetter(c) || c == '_'; }
bool IsPathChar(char32_t c) {
  return IsWord(c) || c == ' ' || c == '-' || c == '.' || c == '/';
}
bool IsSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// White space has a name here although NextToken skips it and returns no such token.
std::string_view TokenDisplayName(int type) {
  switch (type) {
    case kEof:
      return "<EOF>";
    case kLParen:
      return "'('";
    case kRParen:
      return "')'";
    case kLBrack:
      return "'['";
    case kRBrack:
      return "']'";
    case kComma:
      return "','";
    case kAt:
      return "'@'";
    case kNumber:
      return "NUMBER";
    case kString:
      return "STRING";
    case kTrue:
      return "'true'";
    case kFalse:
      return "'false'";
    case kNull:
      return "'null'";
    case kIdentifier:
      return "IDENTIFIER";
    case kFunctionName:
      return "FUNCTION_NAME";
    case kWs:
      return "WS";
    case kAdd:
      return "'+'";
    case kSub:
      return "'-'";
    case kMul:
      return "'*'";
    case kDiv:
      return "'/'";
    case kLt:
      return "'<'";
    case kGt:
      return "'>'";
    case kEq:
      return "'='";
    case kNeq:
      return "'!='";
    case kLte:
      return "'<='";
    case kGte:
      return "'>='";
    case kAnd:
      return "'&&'";
    case kOr:
      return "'||'";
    case kNot:
      return "'!'";
    case kConcat:
      return "'&'";
    case kPower:
      return "'^'";
  }
  return "<INVALID>";
}

Lexer::Lexer(std::string_view text, SyntaxErrorListener* listener)
    : input_(DecodeCodePoints(text)), listener_(listener) {}

// The one place where pos_ moves, so at_ steps over each code point once. A target past the end
// stops at the end; an unclosed string asks for one position too many.
void Lexer::AdvanceTo(size_t pos) {
  for (; pos_ < pos && pos_ < input_.size(); ++pos_) {
    at_.Step(input_[pos_]);
  }
}

size_t Lexer::Match(size_t pos, int& type, size_t& fail) const {
  const size_t n = input_.size();
  // Reading past the end gives 0, which no rule below accepts, so looking ahead needs no bounds
  // check of its own. The start position itself must lie inside the input.
  auto at = [&](size_t i) -> char32_t { return i < n ? input_[i] : 0; };
  char32_t c = input_[pos];
  fail = pos;
  switch (c) {
    case '(':
      type = kLParen;
      return 1;
    case ')':
      type = kRParen;
      return 1;
    case '[':
      type = kLBrack;
      return 1;
    case ']':
      type = kRBrack;
      return 1;
    case ',':
      type = kComma;
      return 1;
    case '@':
      type = kAt;
      return 1;
    case '+':
      type = kAdd;
      return 1;
    case '-':
      type = kSub;
      return 1;
    case '*':
      type = kMul;
      return 1;
    case '/':
      type = kDiv;
      return 1;
    case '^':
      type = kPower;
      return 1;
    case '=':
      type = kEq;
      return 1;
    case '<':
      if (at(pos + 1) == '=') {
        type = kLte;
        return 2;
      }
      type = kLt;
      return 1;
    case '>':
      if (at(pos + 1) == '=') {
        type = kGte;
        return 2;
      }
      type = kGt;
      return 1;
    case '!':
      if (at(pos + 1) == '=') {
        type = kNeq;
        return 2;
      }
      type = kNot;
      return 1;
    case '&':
      if (at(pos + 1) == '&') {
        type = kAnd;
        return 2;
      }
      type = kConcat;
      return 1;
    case '|':
      if (at(pos + 1) == '|') {
        type = kOr;
        return 2;
      }
      // A lone bar can only begin "||", so the failure lies one further on: in "a|b" the text "|b"
      // is reported and dropped.
      fail = pos + 1;
      return 0;
    case '"': {
      size_t j = pos + 1;
      // There are no escapes: a backslash is an ordinary character, and the next quote on the same
      // line ends the string. The token text keeps both quotes.
      while (j < n && input_[j] != '"' && input_[j] != '\r' &&
             input_[j] != '\n') {
        ++j;
      }
      if (j < n && input_[j] == '"') {
        type = kString;
        return j + 1 - pos;
      }
      fail = j;
      return 0;
    }
    case '{': {
      size_t j = pos + 1;
      // Leading dots must form whole "../" steps. "{../../a}" takes two steps before its name,
      // while "{./a}" fails at the slash.
      while (at(j) == '.') {
        if (at(j + 1) != '.') {
          fail = j + 1;
          return 0;
        }
        if (at(j + 2) != '/') {
          fail = j + 2;
          return 0;
        }
        j += 3;
      }
      if (!IsWord(at(j)) || j >= n) {
        fail = j;
        return 0;
      }
      ++j;
      while (j < n && IsPathChar(input_[j])) ++j;
      if (j < n && input_[j] == '}') {
        type = kIdentifier;
        return j + 1 - pos;
      }
      fail = j;
      return 0;
    }
    default:
      break;
  }
  // Here fail still equals pos, so just this one character is dropped.
  if (!IsWord(c)) return 0;
  // The number and the word starting here are both measured and the longer wins, the number on a
  // tie. "12" is a number, "12ab" is one function name, and "1.5abc" gives the number 1.5 (three
  // characters against a word of one) and then abc.
  size_t number = 0;
  if (IsDigit(c)) {
    size_t j = pos;
    while (j < n && IsDigit(input_[j])) ++j;
    // A point belongs to the number only with a digit after it; "1." gives the number 1, and the
    // point then fails by itself.
    if (at(j) == '.' && IsDigit(at(j + 1))) {
      j += 1;
      while (j < n && IsDigit(input_[j])) ++j;
    }
    number = j - pos;
  }
  size_t j = pos;
  while (j < n && IsWord(input_[j])) ++j;
  size_t word = j - pos;
  if (number >= word) {
    type = kNumber;
    return number;
  }
  std::u32string_view w(input_.data() + pos, word);
  // Keywords match in lower case only, so TRUE becomes a function name.
  if (w == U"true") {
    type = kTrue;
  } else if (w == U"false") {
    type = kFalse;
  } else if (w == U"null") {
    type = kNull;
  } else {
    type = kFunctionName;
  }
  return word;
}

Token Lexer::NextToken() {
  while (true) {
    if (pos_ >= input_.size()) {
      // The index is not raised here, so repeated kEof tokens carry the same one.
      return Token{kEof, "<EOF>", at_.line, at_.column, next_index_};
    }
    if (IsSpace(input_[pos_])) {
      size_t j = pos_;
      while (j < input_.size() && IsSpace(input_[j])) ++j;
      AdvanceTo(j);
      continue;
    }
    int type = kEof;
    size_t fail = pos_;
    size_t len = Match(pos_, type, fail);
    if (len > 0) {
      // The position is copied before AdvanceTo moves at_ beyond the token.
      Token t{type, EncodeCodePoints(input_, pos_, pos_ + len), at_.line,
              at_.column, next_index_++};
      AdvanceTo(pos_ + len);
      return t;
    }
    // Drop the characters up to and including the one at which no token
    // could continue, and report them.
    std::string text = EncodeCodePoints(input_, pos_, fail + 1);
    listener_->SyntaxError(at_.line, at_.column,
                           "token recognition error at: '" + text + "'");
    // Match never sets fail below pos_, so each round drops at least one character and the loop
    // comes to an end.
    AdvanceTo(fail + 1);
  }
}

}  // namespace morvix::formula

/*
 * Cuts a CEL source into lexemes, one for each call of Next, which skips blanks and comments,
 * remembers the start offset and branches on the first character. Number, Quoted and BackQuoted
 * then take over and leave `pos_` behind what they have consumed. `pos_` is the one piece of state
 * that changes, and it moves forward only. Failures come back as kError lexemes with a reason, and
 * at the end of the text further calls keep giving kEof. The source is held as a view, so its text
 * must outlive the lexer.
 */
#include "service/cel/lexer.h"

#include <charconv>
#include <cmath>

#include "common/utf8.h"

namespace morvix::service::cel {
namespace {

bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
// Gives -1 for anything else, including the '\0' that the lookahead helpers return past the end,
// so digit loops stop there by themselves.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Lexeme Make(Token t, size_t offset) {
  Lexeme l;
  l.token = t;
  l.offset = offset;
  return l;
}

// `offset` is where the token began, so a bad escape in the middle of a string is reported at the
// start of the literal.
Lexeme ErrorAt(size_t offset, std::string reason) {
  Lexeme l = Make(Token::kError, offset);
  l.text = std::move(reason);
  return l;
}

}  // namespace

// Loops because blanks and comments may alternate. A comment on the last line, without a newline,
// ends the text.
void Lexer::SkipSpaceAndComments() {
  while (pos_ < src_.size()) {
    char c = src_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
      size_t nl = src_.find('\n', pos_);
      pos_ = nl == std::string_view::npos ? src_.size() : nl + 1;
    } else {
      return;
    }
  }
}

Lexeme Lexer::Next() {
  SkipSpaceAndComments();
  size_t start = pos_;
  if (pos_ >= src_.size()) return Make(Token::kEof, start);
  char c = src_[pos_];
  auto peek = [&](size_t ahead) {
    // Yields '\0' past the end, so lookahead comparisons fail there without a bounds check of
    // their own.
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  };

  if (IsIdentStart(c)) {
    // String and bytes prefixes: r, b, rb, br in any case.
    size_t n = 0;
    bool raw = false, bytes = false;
    // Looks for a quote after one letter and again after two, taking r and b at most once each.
    // "rb'x'" reaches Quoted with both flags set, while "bar" leaves the loop at "a" and is read
    // as an identifier.
    while (n < 2) {
      char p = peek(n);
      if ((p == 'r' || p == 'R') && !raw) {
        raw = true;
      } else if ((p == 'b' || p == 'B') && !bytes) {
        bytes = true;
      } else {
        break;
      }
      ++n;
      char q = peek(n);
      if (q == '"' || q == '\'') {
        // The prefix is consumed only once a quote is seen; until then `pos_` stays put, so a name
        // such as "br" keeps its first letters.
        pos_ += n;
        return Quoted(start, raw, bytes);
      }
    }
    while (pos_ < src_.size() && IsIdentChar(src_[pos_])) ++pos_;
    Lexeme l = Make(Token::kIdent, start);
    l.text = std::string(src_.substr(start, pos_ - start));
    // "in" is an operator with its own token; other reserved words stay kIdent.
    if (l.text == "in") l.token = Token::kIn;
    return l;
  }
  // A dot starts a number only before a digit: ".5" is a double, while ".a" goes on to kDot.
  if (IsDigit(c) || (c == '.' && IsDigit(peek(1)))) return Number(start);
  if (c == '"' || c == '\'') return Quoted(start, false, false);
  if (c == '`') return BackQuoted(start);

  // Takes the two-character operator when `second` follows, otherwise the one-character one, so
  // "<=" is not split into "<" and "=".
  auto two = [&](char second, Token t2, Token t1) {
    if (peek(1) == second) {
      pos_ += 2;
      return Make(t2, start);
    }
    ++pos_;
    return Make(t1, start);
  };
  switch (c) {
    case '?':
      ++pos_;
      return Make(Token::kQuestion, start);
    case ':':
      ++pos_;
      return Make(Token::kColon, start);
    // A single "|" forms no token and leaves the switch for the error below, as do a single "&"
    // and "=".
    case '|':
      if (peek(1) == '|') {
        pos_ += 2;
        return Make(Token::kOrOr, start);
      }
      break;
    case '&':
      if (peek(1) == '&') {
        pos_ += 2;
        return Make(Token::kAndAnd, start);
      }
      break;
    case '!':
      return two('=', Token::kNotEq, Token::kNot);
    case '<':
      return two('=', Token::kLessEq, Token::kLess);
    case '>':
      return two('=', Token::kGreaterEq, Token::kGreater);
    case '=':
      if (peek(1) == '=') {
        pos_ += 2;
        return Make(Token::kEqEq, start);
      }
      break;
    case '+':
      ++pos_;
      return Make(Token::kPlus, start);
    case '-':
      ++pos_;
      return Make(Token::kMinus, start);
    case '*':
      ++pos_;
      return Make(Token::kStar, start);
    case '/':
      ++pos_;
      return Make(Token::kSlash, start);
    case '%':
      ++pos_;
      return Make(Token::kPercent, start);
    case '.':
      ++pos_;
      return Make(Token::kDot, start);
    case ',':
      ++pos_;
      return Make(Token::kComma, start);
    case '[':
      ++pos_;
      return Make(Token::kLBracket, start);
    case ']':
      ++pos_;
      return Make(Token::kRBracket, start);
    case '{':
      ++pos_;
      return Make(Token::kLBrace, start);
    case '}':
      ++pos_;
      return Make(Token::kRBrace, start);
    case '(':
      ++pos_;
      return Make(Token::kLParen, start);
    case ')':
      ++pos_;
      return Make(Token::kRParen, start);
    default:
      break;
  }
  // Shows and skips a whole character instead of its first byte. At least one byte is consumed
  // even when the decoded size is 0, so repeated calls reach the end of the text.
  DecodedRune r = DecodeRune(src_, pos_);
  std::string shown(src_.substr(pos_, r.size > 0 ? r.size : 1));
  pos_ += r.size > 0 ? r.size : 1;
  return ErrorAt(start, "token recognition error at: '" + shown + "'");
}

Lexeme Lexer::Number(size_t start) {
  auto at = [&](size_t i) { return i < src_.size() ? src_[i] : '\0'; };
  // Needs a hex digit after the "x": "0x" alone is read as the integer 0 followed by the
  // identifier "x".
  if (src_[pos_] == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'X') &&
      HexDigit(at(pos_ + 2)) >= 0) {
    pos_ += 2;
    uint64_t v = 0;
    bool overflow = false;
    while (HexDigit(at(pos_)) >= 0) {
      // Checked before the shift: if one of the top four bits is set, shifting by 4 would lose it.
      // The loop still consumes the remaining digits, so the literal stays one token.
      if (v > (UINT64_MAX >> 4)) overflow = true;
      v = (v << 4) | static_cast<uint64_t>(HexDigit(src_[pos_]));
      ++pos_;
    }
    return Integer(start, v, overflow);
  }
  size_t digits_end = pos_;
  while (IsDigit(at(digits_end))) ++digits_end;
  size_t end = digits_end;
  bool is_double = false;
  // The dot belongs to the number only before a digit, so "1.a" gives an integer, a dot and a
  // name.
  if (at(end) == '.' && IsDigit(at(end + 1))) {
    is_double = true;
    ++end;
    while (IsDigit(at(end))) ++end;
  }
  if (at(end) == 'e' || at(end) == 'E') {
    size_t e = end + 1;
    if (at(e) == '+' || at(e) == '-') ++e;
    // Without a digit the exponent is not taken and `end` stays before the "e": "1e+" gives 1, "e"
    // and "+".
    if (IsDigit(at(e))) {
      is_double = true;
      while (IsDigit(at(e))) ++e;
      end = e;
    }
  }
  if (is_double) {
    Lexeme l = Make(Token::kDouble, start);
    l.text = std::string(src_.substr(start, end - start));
    std::string_view s = l.text;
    if (s.front() == '.') {
      l.text.insert(l.text.begin(), '0');
      // The insertion changes the string's length and may move its buffer, so the view must be
      // taken again before parsing.
      s = l.text;
    }
    auto res = std::from_chars(s.data(), s.data() + s.size(), l.double_value);
    if (res.ec == std::errc::result_out_of_range) {
      // Too large: infinity; too small: zero (the nearest values).
      l.double_value = s.find("e-") != std::string_view::npos ||
                               s.find("E-") != std::string_view::npos
                           ? 0.0
                           : HUGE_VAL;
    }
    pos_ = end;
    return l;
  }
  uint64_t v = 0;
  bool overflow = false;
  for (size_t i = pos_; i < digits_end; ++i) {
    // 18446744073709551615 is the largest magnitude that fits; one more sets `overflow`, after
    // which `v` is no longer meaningful.
    if (__builtin_mul_overflow(v, 10, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(src_[i] - '0'), &v)) {
      overflow = true;
    }
  }
  // Must be set before Integer, which looks for the "u" at `pos_` and cuts the text up to there.
  pos_ = digits_end;
  return Integer(start, v, overflow);
}

// Signs are separate tokens, so the value is a plain magnitude. 9223372036854775808 comes out as
// kInt without `overflow`, although it is beyond the int64 maximum: the flag speaks of 64 unsigned
// bits.
Lexeme Lexer::Integer(size_t start, uint64_t magnitude, bool overflow) {
  Lexeme l = Make(Token::kInt, start);
  if (pos_ < src_.size() && (src_[pos_] == 'u' || src_[pos_] == 'U')) {
    ++pos_;
    l.token = Token::kUint;
  }
  l.uint_value = magnitude;
  l.overflow = overflow;
  l.text = std::string(src_.substr(start, pos_ - start));
  return l;
}

std::string Lexer::Escape(std::string& out, bool bytes) {
  // pos_ is at the backslash.
  auto at = [&](size_t i) { return i < src_.size() ? src_[i] : '\0'; };
  char c = at(pos_ + 1);
  // Moves past the backslash and the letter before decoding, so numeric escapes begin at their
  // first digit. A backslash at the very end reads '\0' and is refused as invalid.
  pos_ += 2;
  switch (c) {
    case '\\':
    case '?':
    case '"':
    case '\'':
    case '`':
      out += c;
      return "";
    case 'a':
      out += '\a';
      return "";
    case 'b':
      out += '\b';
      return "";
    case 'f':
      out += '\f';
      return "";
    case 'n':
      out += '\n';
      return "";
    case 'r':
      out += '\r';
      return "";
    case 't':
      out += '\t';
      return "";
    case 'v':
      out += '\v';
      return "";
    default:
      break;
  }
  uint32_t value = 0;
  if (c == 'x' || c == 'X' || c == 'u' || c == 'U') {
    // Eight hex digits are the most accepted and exactly fill `value`.
    int n = (c == 'x' || c == 'X') ? 2 : (c == 'u' ? 4 : 8);
    for (int i = 0; i < n; ++i) {
      int d = HexDigit(at(pos_));
      if (d < 0) return "invalid escape sequence";
      value = value * 16 + static_cast<uint32_t>(d);
      ++pos_;
    }
    if (n == 2) {
      // "\xff" is the single byte 0xFF in a bytes literal, but the code point U+00FF, two bytes of
      // UTF-8, in a string.
      if (bytes) {
        out += static_cast<char>(value);
      } else {
        AppendRune(out, value);
      }
      return "";
    }
    // Surrogates and values above 0x10FFFF are not Unicode characters and have no valid UTF-8
    // form.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      return "invalid unicode code point";
    }
    AppendRune(out, value);
    return "";
  }
  // Exactly three octal digits, the first at most 3, keep the value within 255. "\101" runs
  // through 1 and 8 to 65, the letter "A".
  if (c >= '0' && c <= '3') {
    value = static_cast<uint32_t>(c - '0');
    for (int i = 0; i < 2; ++i) {
      char d = at(pos_);
      if (d < '0' || d > '7') return "invalid escape sequence";
      value = value * 8 + static_cast<uint32_t>(d - '0');
      ++pos_;
    }
    if (bytes) {
      out += static_cast<char>(value);
    } else {
      AppendRune(out, value);
    }
    return "";
  }
  return "invalid escape sequence";
}

// Expects `pos_` on the opening quote, while `start` may lie earlier, at the prefix.
Lexeme Lexer::Quoted(size_t start, bool raw, bool bytes) {
  char q = src_[pos_];
  // Near the end `substr` returns fewer than three characters and cannot match, so '' there is an
  // empty string.
  bool triple = src_.substr(pos_, 3) == std::string(3, q);
  pos_ += triple ? 3 : 1;
  std::string out;
  while (true) {
    if (pos_ >= src_.size()) return ErrorAt(start, "unterminated string");
    char c = src_[pos_];
    if (triple) {
      // Inside triple quotes a newline or a shorter run of quotes is content; only three in a row
      // close the literal.
      if (src_.substr(pos_, 3) == std::string(3, q)) {
        pos_ += 3;
        break;
      }
    } else if (c == q) {
      ++pos_;
      break;
    } else if (c == '\n' || c == '\r') {
      return ErrorAt(start, "unterminated string");
    }
    // A raw literal keeps its backslashes, so r'\n' holds two characters and a backslash does not
    // protect a quote. Otherwise Escape consumes an escaped quote itself, and the closing test
    // above does not see it.
    if (c == '\\' && !raw) {
      std::string err = Escape(out, bytes);
      // `pos_` stays where Escape stopped, so another call to Next would read the rest of the
      // literal as new tokens.
      if (!err.empty()) return ErrorAt(start, err);
      continue;
    }
    out += c;
    ++pos_;
  }
  Lexeme l = Make(bytes ? Token::kBytes : Token::kString, start);
  // Source bytes are copied as they are, so a string is checked once complete; a bytes literal may
  // hold any sequence.
  if (!bytes && !IsValidUtf8(out)) {
    return ErrorAt(start, "invalid UTF-8 in string literal");
  }
  l.text = std::move(out);
  return l;
}

Lexeme Lexer::BackQuoted(size_t start) {
  size_t end = src_.find('`', pos_ + 1);
  if (end == std::string_view::npos) {
    // Consumes the rest of the text, so the next token is kEof.
    pos_ = src_.size();
    return ErrorAt(start, "unterminated quoted identifier");
  }
  std::string_view name = src_.substr(pos_ + 1, end - pos_ - 1);
  pos_ = end + 1;
  if (name.empty()) return ErrorAt(start, "empty quoted identifier");
  for (char c : name) {
    // Beyond identifier characters, a quoted name may hold dots, dashes, slashes and spaces. There
    // are no escapes, so it cannot contain a back quote.
    if (!IsIdentChar(c) && c != '.' && c != '-' && c != '/' && c != ' ') {
      return ErrorAt(start, "invalid character in quoted identifier");
    }
  }
  Lexeme l = Make(Token::kQuotedIdent, start);
  l.text = std::string(name);
  return l;
}

}  // namespace morvix::service::cel

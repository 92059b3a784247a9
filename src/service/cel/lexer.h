// The CEL lexer: cuts an expression text into tokens on demand, decoding
// number, string and bytes literals as it goes.
#ifndef MORVIX_SERVICE_CEL_LEXER_H_
#define MORVIX_SERVICE_CEL_LEXER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace morvix::service::cel {

enum class Token : uint8_t {
  kEof,
  kError,        // text that forms no token; `text` holds the reason
  kIdent,        // identifiers and reserved words
  kQuotedIdent,  // `field name` (back-quoted, only valid after ".")
  kInt,          // magnitude in `uint_value`; `overflow` when it did not fit
  kUint,
  kDouble,
  kString,  // decoded text in `text`
  kBytes,
  kQuestion,
  kColon,
  kOrOr,
  kAndAnd,
  kNot,
  kLess,
  kLessEq,
  kGreater,
  kGreaterEq,
  kEqEq,
  kNotEq,
  kIn,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPercent,
  kDot,
  kComma,
  kLBracket,
  kRBracket,
  kLBrace,
  kRBrace,
  kLParen,
  kRParen,
};

struct Lexeme {
  Token token = Token::kEof;
  size_t offset = 0;  // byte offset of the token's first character
  std::string text;   // identifier name, decoded literal, or error reason
  uint64_t uint_value = 0;
  double double_value = 0;
  bool overflow = false;
};

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  Lexeme Next();
  // The byte offset just past the last token returned.
  size_t pos() const { return pos_; }

 private:
  void SkipSpaceAndComments();
  Lexeme Number(size_t start);
  // An int or uint literal ending at pos_ (before an optional "u").
  Lexeme Integer(size_t start, uint64_t magnitude, bool overflow);
  Lexeme Quoted(size_t start, bool raw, bool bytes);
  Lexeme BackQuoted(size_t start);
  // Decodes one escape sequence after the backslash at pos_; appends to
  // `out`. Returns an error reason, or empty on success.
  std::string Escape(std::string& out, bool bytes);

  std::string_view src_;
  size_t pos_ = 0;
};

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_LEXER_H_

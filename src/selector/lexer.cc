/*
 * Turns the text of a selector into tokens, one per call of NextToken. The constructor decodes the
 * text to code points, so positions and lengths count code points, not bytes. At each position
 * Longest tries the token rules through a Scanner, which only looks ahead, and picks the winner.
 * NextToken then builds the token, or skips white space, or reports and drops text that fits no
 * rule, and moves on with Advance, which keeps the position and the line and column in step.
 */
#include "selector/lexer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "common/utf8.h"

namespace morvix::selector {
namespace {

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Basically the XML name characters without the colon, which is a token of its own here, and
// without those above U+FFFF. U+FFFD is included, so a byte that is not valid UTF-8 can become
// part of a name.
bool IsNameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
         (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD);
}

// Since '-' and '.' continue a name, "a-b" is one name, while "a - b" is a name, a minus and a
// name.
bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || IsDigit(c) ||
         c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

bool IsSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One token rule tried at a position: the longest prefix it accepts (0 for
// none) and how many code points it consumes before it cannot go on.
struct RuleMatch {
  // Never more than `reach`. The two differ when a rule began well but failed: "!" against "!="
  // gives accepted 0 and reach 1.
  size_t accepted = 0;
  size_t reach = 0;
};

// Holds a reference to the input and changes nothing, so many rules can be tried from one
// position; it must not outlive the input.
class Scanner {
 public:
  Scanner(const std::u32string& in, size_t pos) : in_(in), pos_(pos) {}

  // The 0 past the end could also be a U+0000 in the input, so the rules ask Has as well.
  char32_t At(size_t i) const {
    return pos_ + i < in_.size() ? in_[pos_ + i] : 0;
  }
  bool Has(size_t i) const { return pos_ + i < in_.size(); }

  // Any of the fixed texts (ASCII).
  RuleMatch Words(std::initializer_list<std::string_view> words) const {
    RuleMatch m;
    for (std::string_view w : words) {
      size_t n = 0;
      while (n < w.size() && Has(n) && At(n) == static_cast<char32_t>(w[n])) {
        ++n;
      }
      // Goes on after a hit so that the longest word wins whatever the order: "<=" accepts 2, not
      // the 1 of "<".
      if (n == w.size()) m.accepted = std::max(m.accepted, n);
      m.reach = std::max(m.reach, n);
    }
    return m;
  }

  // There is no escape character: the literal ends at the next quote of the kind that opened it,
  // and the other kind may stand inside.
  RuleMatch Literal() const {
    char32_t q = At(0);
    if (!Has(0) || (q != '\'' && q != '"')) return {};
    size_t n = 1;
    while (Has(n) && At(n) != q) ++n;
    // Without a closing quote the reach runs to the end of the input, so NextToken drops all the
    // rest as a single error.
    if (!Has(n)) return {0, n};
    return {n + 1, n + 1};
  }

  size_t Digits(size_t from) const {
    size_t n = from;
    while (Has(n) && IsDigit(At(n))) ++n;
    return n;
  }

  // Digits are needed on one side of the point only: ".5" and "1." both pass, "." alone does not.
  // Plain "12" is rejected with reach 2 and left to Integer.
  RuleMatch Float() const {
    if (Has(0) && At(0) == '.') {
      size_t n = Digits(1);
      return {n > 1 ? n : 0, n};
    }
    size_t n = Digits(0);
    if (n == 0) return {};
    if (!Has(n) || At(n) != '.') return {0, n};
    size_t end = Digits(n + 1);
    return {end, end};
  }

  RuleMatch Integer() const {
    size_t n = Digits(0);
    return {n, n};
  }

  RuleMatch Name() const {
    if (!Has(0) || !IsNameStartChar(At(0))) return {};
    size_t n = 1;
    while (Has(n) && IsNameChar(At(n))) ++n;
    return {n, n};
  }

  RuleMatch Space() const {
    size_t n = 0;
    while (Has(n) && IsSpace(At(n))) ++n;
    return {n, n};
  }

 private:
  const std::u32string& in_;
  size_t pos_;
};

}  // namespace

// The listener is kept as a pointer and used without a null check, so it must be set and outlive
// the lexer.
Lexer::Lexer(std::string_view text, SyntaxErrorListener* listener)
    : input_(DecodeCodePoints(text)), listener_(listener) {}

Lexer::Match Lexer::Longest(size_t pos) const {
  Scanner s(input_, pos);
  // Every rule in the order that breaks ties between equally long matches.
  const std::array<std::pair<int, RuleMatch>, 38> rules = {{
      {kOr, s.Words({"or"})},
      {kAnd, s.Words({"and"})},
      {kIntersect, s.Words({"intersect"})},
      {kPipeline, s.Words({"stream"})},
      {kPathSep, s.Words({"/"})},
      {kAbbrevPathSep, s.Words({"//"})},
      {kAbbrevStepSelf, s.Words({"."})},
      {kAbbrevStepParent, s.Words({".."})},
      {kAxisSep, s.Words({"::"})},
      {kAbbrevAxisAt, s.Words({"@"})},
      {kLParen, s.Words({"("})},
      {kRParen, s.Words({")"})},
      {kLBracket, s.Words({"["})},
      {kRBracket, s.Words({"]"})},
      {kUnion, s.Words({"|"})},
      {kEquals, s.Words({"!=", "="})},
      {kRelOp, s.Words({"<=", ">=", "<", ">"})},
      {kPlus, s.Words({"+"})},
      {kMinus, s.Words({"-"})},
      {kStar, s.Words({"*"})},
      {kComma, s.Words({","})},
      {kColon, s.Words({":"})},
      {kDollar, s.Words({"$"})},
      {kTrue, s.Words({"true"})},
      {kFalse, s.Words({"false"})},
      {kLiteral, s.Literal()},
      {kFloat, s.Float()},
      {kInteger, s.Integer()},
      {kParentAxis, s.Words({"parent::"})},
      {kChildAxis, s.Words({"child::"})},
      {kDescendantAxis, s.Words({"descendant::"})},
      {kDescendantOrSelfAxis, s.Words({"descendant-or-self::"})},
      {kAncestorAxis, s.Words({"ancestor::"})},
      {kSelfAxis, s.Words({"self::"})},
      {kNcName, s.Name()},
      // FUNCNAME and AXISNAME match what NCNAME matches and always lose to it.
      {kFuncName, RuleMatch{}},
      {kAxisName, RuleMatch{}},
      {kWs, s.Space()},
  }};
  Match best;
  for (const auto& [type, m] : rules) {
    // The strict comparison lets the earlier row win a tie: "or" fits both kOr and kNcName with
    // length 2 and becomes kOr, while "order" becomes a name of length 5. Moving the name rule
    // ahead of the keywords would turn them all into names.
    if (m.accepted > best.length) {
      best.type = type;
      best.length = m.accepted;
    }
    // Taken over all the rules, even those that accept nothing, because NextToken needs it to
    // measure the failed text.
    best.reach = std::max(best.reach, m.reach);
  }
  return best;
}

void Lexer::Advance(size_t count) {
  for (size_t end = std::min(pos_ + count, input_.size()); pos_ < end; ++pos_) {
    at_.Step(input_[pos_]);
  }
}

Token Lexer::NextToken() {
  while (pos_ < input_.size()) {
    Match m = Longest(pos_);
    if (m.length == 0) {
      // The failed text runs through the code point at which matching
      // stopped (to the end when it ran off the end) and is dropped.
      size_t end = std::min(pos_ + m.reach + 1, input_.size());
      listener_->SyntaxError(at_.line, at_.column,
                             "token recognition error at: '" +
                                 EncodeCodePoints(input_, pos_, end) + "'");
      Advance(end - pos_);
      continue;
    }
    if (m.type == kWs) {
      Advance(m.length);
      continue;
    }
    // Built before Advance so that line and column are those of the token's first code point.
    // White space and errors take no index.
    Token t{.type = m.type,
            .text = EncodeCodePoints(input_, pos_, pos_ + m.length),
            .line = at_.line,
            .column = at_.column,
            .index = next_index_++};
    Advance(m.length);
    return t;
  }
  // The index is not raised here, so repeated calls at the end return the same token.
  return Token{.type = kEof,
               .text = "<EOF>",
               .line = at_.line,
               .column = at_.column,
               .index = next_index_};
}

}  // namespace morvix::selector

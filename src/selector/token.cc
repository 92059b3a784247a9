/*
 * Turns token type numbers, and sets of them, into the words that messages show. A set is spelled
 * type by type through the display name, which prefers the quoted literal and falls back to the
 * symbolic name. Both tables are indexed directly by type number, so they have to stay in step
 * with TokenType.
 */
#include "selector/token.h"

#include <array>
#include <vector>

namespace morvix::selector {
namespace {

// Entry i names token type i, and entry 0 is a filler because no type has number 0. A name left
// out would shift those after it and still compile, leaving the last entry empty.
constexpr std::array<std::string_view, kMaxTokenType + 1> kSymbolicNames = {
    "",
    "OR",
    "AND",
    "INTERSECT",
    "PIPELINE",
    "PATH_SEP",
    "ABBREV_PATH_SEP",
    "ABBREV_STEP_SELF",
    "ABBREV_STEP_PARENT",
    "AXIS_SEP",
    "ABBREV_AXIS_AT",
    "LPAREN",
    "RPAREN",
    "LBRACKET",
    "RBRACKET",
    "UNION",
    "EQUALS",
    "REL_OP",
    "PLUS",
    "MINUS",
    "STAR",
    "COMMA",
    "COLON",
    "DOLLAR",
    "TRUE",
    "FALSE",
    "LITERAL",
    "FLOAT",
    "INTEGER",
    "PARENT_AXIS",
    "CHILD_AXIS",
    "DESCENDANT_AXIS",
    "DESCENDANT_OR_SELF_AXIS",
    "ANCESTOR_AXIS",
    "SELF_AXIS",
    "NCNAME",
    "FUNCNAME",
    "AXISNAME",
    "WS",
};

// Literal names exist for types 1 to 25, except EQUALS and REL_OP.
constexpr std::array<std::string_view, 26> kLiteralNames = {
    "",       "'or'",    "'and'", "'intersect'", "'stream'", "'/'",
    "'//'",   "'.'",     "'..'",  "'::'",        "'@'",      "'('",
    "')'",    "'['",     "']'",   "'|'",         "",         "",
    "'+'",    "'-'",     "'*'",   "','",         "':'",      "'$'",
    "'true'", "'false'",
};

}  // namespace

std::string_view TokenSymbolicName(int type) {
  if (type == kEof) return "EOF";
  if (type <= 0 || type > kMaxTokenType) return "<INVALID>";
  return kSymbolicNames[type];
}

std::string_view TokenDisplayName(int type) {
  if (type == kEof) return "<EOF>";
  if (type > 0 && type < static_cast<int>(kLiteralNames.size()) &&
      !kLiteralNames[type].empty()) {
    return kLiteralNames[type];
  }
  return TokenSymbolicName(type);
}

std::string TokenSetText(TokenSet set) {
  std::vector<std::string_view> names;
  for (int t = kEof; t <= kMaxTokenType; ++t) {
    // Bit(t) is bit t + 1, so kEof (-1) takes bit 0 and is listed first; {kEof, kOr} gives
    // "{<EOF>, 'or'}". An empty set gives "{}".
    if (t != 0 && Contains(set, t)) names.push_back(TokenDisplayName(t));
  }
  if (names.size() == 1) return std::string(names[0]);
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + "}";
}

}  // namespace morvix::selector

// The filter-expression rules of the selector parser: variables,
// literals, numbers, booleans, groups, function calls and their arguments.
#include <charconv>
#include <limits>

#include "selector/parser_rules.h"

namespace morvix::selector::internal {
namespace {

// Digits as a 64-bit integer; values beyond it give the largest one.
int64_t IntegerValue(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    // Tests v * 10 + d against the maximum without computing it. With v = 922337203685477580 a
    // last digit 7 still fits, as (max - 7) / 10 equals v, but for 8 the bound is one less and the
    // maximum is returned.
    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) {
      return std::numeric_limits<int64_t>::max();
    }
    v = v * 10 + d;
  }
  return v;
}

// The nearest double (ties to even); infinity beyond its range.
double FloatValue(std::string_view text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v,
                                   std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Out of range with a non-zero integer part is too large, else too small.
    std::string_view whole = text.substr(0, text.find('.'));
    // from_chars leaves v unchanged when out of range, so the direction is read from the text: a
    // non-zero digit before the point means too large, while "0.000...1" or an empty integer part
    // means too small.
    bool large = whole.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return v;
}

}  // namespace

// Parses one primary and then its predicates. It serves both the trial, which passes
// had_predicates, and the real parse, which passes null. A null result without Stop() means that
// an error was met in a part.
ExpressionPtr Parser::FilterExpr(bool* had_predicates) {
  if (!Sync(ErrorPoint::kFilterStart, kFilterFirst)) return nullptr;
  ExpressionPtr e;
  const Follow loop{Bit(kLBracket), true};
  switch (LA(1)) {
    case kDollar: {
      FrameGuard f(this, loop);
      e = VariableReferenceRule();
      break;
    }
    case kLiteral: {
      // The token text includes its quotes, so 'ab' gives ab. The size test keeps size() - 2 from
      // wrapping round, and the value is copied before Take because text refers into the token
      // buffer.
      const std::string& text = LT(1).text;
      std::string value =
          text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
      Take();
      e = Make<Literal>(std::move(value));
      break;
    }
    case kFloat: {
      double v = FloatValue(LT(1).text);
      Take();
      e = Make<Literal>(v);
      break;
    }
    case kInteger: {
      int64_t v = IntegerValue(LT(1).text);
      Take();
      e = Make<Literal>(v);
      break;
    }
    case kTrue:
    case kFalse:
      // With a parenthesis it is a call of the function "true" or "false", without one a boolean
      // literal.
      if (LA(2) == kLParen) {
        FrameGuard f(this, loop);
        e = FunctionCallRule();
      } else {
        bool v = LA(1) == kTrue;
        Take();
        e = Make<Literal>(v);
      }
      break;
    case kNcName: {
      FrameGuard f(this, loop);
      e = FunctionCallRule();
      break;
    }
    case kLParen: {
      Take();
      {
        FrameGuard f(this, {Bit(kRParen), false});
        // Precedence starts afresh inside the group. The parentheses get no node of their own: e
        // is the inner expression itself.
        e = Expr(0);
      }
      if (Stop()) return nullptr;
      if (!Match(kRParen, ErrorPoint::kGroupClose, loop)) return nullptr;
      break;
    }
    default:
      NoViable(Index(), Index(), ErrorPoint::kFilterStart);
      return nullptr;
  }
  if (Stop()) return nullptr;
  while (LA(1) == kLBracket) {
    if (had_predicates != nullptr) *had_predicates = true;
    ExpressionPtr predicate;
    {
      FrameGuard f(this, loop);
      predicate = Predicate();
    }
    if (Stop()) return nullptr;
    // Predicates nest to the left: "$v[a][b]" applies [b] to the result of "$v[a]". A null part
    // makes e null, yet the remaining predicates are still read.
    e = e && predicate ? Make<PredicatedExpression>(e, predicate) : nullptr;
    if (Stop()) return nullptr;
  }
  return e;
}

ExpressionPtr Parser::VariableReferenceRule() {
  if (!Match(kDollar, ErrorPoint::kToken, {Bit(kNcName), false})) {
    return nullptr;
  }
  std::optional<std::pair<std::string, std::string>> name;
  {
    FrameGuard f(this, {0, true});
    name = QName();
  }
  if (Stop() || !name) return nullptr;
  // The tree keeps the local part of the name, so "$p:x" refers to x.
  return Make<VariableReference>(std::move(name->second));
}

// Accepts the true and false tokens as names too, since "true()" is a call. The arguments are read
// by FormalArguments, and a failure there gives no node.
ExpressionPtr Parser::FunctionCallRule() {
  if (!Sync(ErrorPoint::kCallStart, kCallFirst)) return nullptr;
  std::string name;
  switch (LA(1)) {
    case kNcName:
      name = LT(1).text;
      break;
    case kTrue:
      name = "true";
      break;
    case kFalse:
      name = "false";
      break;
    default:
      NoViable(Index(), Index(), ErrorPoint::kCallStart);
      return nullptr;
  }
  Take();
  std::vector<ExpressionPtr> arguments;
  bool ok;
  {
    FrameGuard f(this, {0, true});
    ok = FormalArguments(&arguments);
  }
  if (Stop() || !ok) return nullptr;
  return Make<FunctionCall>("", std::move(name), std::move(arguments));
}

bool Parser::FormalArguments(std::vector<ExpressionPtr>* out) {
  if (!Sync(ErrorPoint::kArgsStart, Bit(kLParen))) return false;
  const size_t start = Index();
  // Sync also returns true in error mode, so the token has to be checked again.
  if (LA(1) != kLParen) {
    NoViable(start, start, ErrorPoint::kArgsStart);
    return false;
  }
  // For "()" both tokens are taken and out stays empty.
  if (LA(2) == kRParen) {
    Take();
    Take();
    return true;
  }
  // Decided before "(" is taken, so that the message shows the parenthesis together with the token
  // that cannot start an argument.
  if (!Contains(kExprFirst, LA(2))) {
    NoViable(start, start + 1, ErrorPoint::kArgsStart);
    return false;
  }
  Take();
  bool ok;
  {
    FrameGuard f(this, {Bit(kRParen), false});
    ok = ArgumentList(out);
  }
  if (Stop()) return false;
  // The closing parenthesis is matched even if an argument failed, so the parser gets past the
  // list; ok carries that failure to the caller.
  if (!Match(kRParen, ErrorPoint::kArgsClose, {0, true})) return false;
  return ok;
}

bool Parser::ArgumentList(std::vector<ExpressionPtr>* out) {
  FrameGuard f(this, {Bit(kComma), true});
  bool ok = true;
  while (true) {
    ExpressionPtr e = Expr(0);
    if (Stop()) return false;
    ok = ok && e != nullptr;
    // A failed argument is stored as null to let the list go on. The false result then tells the
    // caller not to use the arguments.
    out->push_back(std::move(e));
    if (LA(1) != kComma) break;
    Take();
  }
  return ok;
}

}  // namespace morvix::selector::internal

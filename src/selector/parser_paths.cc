// The path rules of the selector parser: absolute and relative paths,
// steps, axes, name tests and predicates.
#include "selector/parser_rules.h"

namespace morvix::selector::internal {
namespace {

// Whether `text` names one of XPath's axes: written with "::", it is read
// as that axis (the axes with tokens of their own, when a blank stands
// before the "::", and those without).
bool IsAxisName(std::string_view text) { return AxisNamed(text).has_value(); }

// The axis an axis name stands for; the child axis for names that are none.
Axis NamedAxis(std::string_view text) {
  // StepRule takes a plain name as an axis only if it is known, so the fallback concerns the text
  // of kAxisName tokens.
  return AxisNamed(text).value_or(Axis::kChild);
}

}  // namespace

ExpressionPtr Parser::AbsoluteLocationPath() {
  if (!Sync(ErrorPoint::kToken, Bit(kPathSep))) return nullptr;
  // Needed because Sync lets every token through in error mode.
  if (LA(1) != kPathSep) {
    NoViable(Index(), Index(), ErrorPoint::kToken);
    return nullptr;
  }
  Take();
  // A lone "/" is a complete path, as in "/ | a"; it gets a null relative path.
  if (!Contains(kStepFirst, LA(1))) {
    return Make<AbsolutePath>("/", nullptr);
  }
  ExpressionPtr path;
  {
    FrameGuard f(this, {0, true});
    path = RelativeLocationPath();
  }
  if (Stop() || !path) return nullptr;
  return Make<AbsolutePath>("/", path);
}

// Unlike "/", the "//" cannot stand alone: without a step after it, RelativeLocationPath meets the
// error and no node is made.
ExpressionPtr Parser::AbbreviatedAbsoluteLocationPath() {
  if (!Match(kAbbrevPathSep, ErrorPoint::kToken, {kStepFirst, false})) {
    return nullptr;
  }
  ExpressionPtr path;
  {
    FrameGuard f(this, {0, true});
    path = RelativeLocationPath();
  }
  if (Stop() || !path) return nullptr;
  return Make<AbsolutePath>("//", path);
}

// Joins steps to the left with the same node type as binary operators: "a/b//c" becomes "//" over
// ("a/b", "c"). A single step is returned as it is.
ExpressionPtr Parser::RelativeLocationPath() {
  ExpressionPtr left;
  {
    FrameGuard f(this, {kSeps, true});
    left = StepRule();
  }
  if (Stop()) return nullptr;
  while (LA(1) == kPathSep || LA(1) == kAbbrevPathSep) {
    std::string op = LA(1) == kPathSep ? "/" : "//";
    Take();
    ExpressionPtr right;
    {
      FrameGuard f(this, {kSeps, true});
      right = StepRule();
    }
    if (Stop()) return nullptr;
    // After a failed step the result stays null, but the following steps are still read for their
    // errors.
    left = left && right ? Make<BinaryExpression>(left, std::move(op), right)
                         : nullptr;
    if (Stop()) return nullptr;
  }
  return left;
}

// Works in two passes. Lookahead first checks the shape of axis and name test and finds out
// whether a predicate follows, without consuming anything; then AxisRule, NameTestRule and
// PredicateList take the tokens.
ExpressionPtr Parser::StepRule() {
  if (!Sync(ErrorPoint::kStepStart, kStepFirst)) return nullptr;
  const size_t start = Index();
  const int la = LA(1);
  if (la == kAbbrevStepSelf || la == kAbbrevStepParent) {
    Take();
    return Make<AbbreviatedStep>(la == kAbbrevStepSelf ? "." : "..");
  }
  // Look past the axis and the name test for a predicate.
  size_t k = 1;
  const bool named_axis = la == kNcName && NamedAxisAhead();
  const bool has_axis = Contains(kAxisFirst, la) || named_axis;
  // From here k is the lookahead position of the name test: 1 without an axis, 2 after an axis
  // that is one token, 3 after a name and a separate "::".
  if (la == kAxisName || named_axis) {
    if (LA(2) != kAxisSep) {
      NoViable(start, start + 1, ErrorPoint::kStepStart);
      return nullptr;
    }
    k = 3;
  } else if (has_axis) {
    k = 2;
  }
  size_t after = 0;
  if (LA(k) == kStar) {
    after = k + 1;
  } else if (LA(k) == kNcName) {
    after = k + 1;
    // A prefixed test takes three tokens. In "following-sibling::p:x[1]" k is 3, the "p" is LA(3),
    // the "x" LA(5), and after becomes 6, where the "[" stands.
    if (LA(k + 1) == kColon) {
      if (!Contains(kNameTestFirst, LA(k + 2))) {
        NoViable(start, start + k + 1, ErrorPoint::kStepStart);
        return nullptr;
      }
      after = k + 3;
    }
  } else {
    NoViable(start, start + k - 1, ErrorPoint::kStepStart);
    return nullptr;
  }
  // Known before the name test is parsed, because its frame depends on it: either "[" must come
  // next or the step may end.
  const bool with_predicates = LA(after) == kLBracket;

  // A step without an axis is on the child axis, so "x" means "child::x".
  Axis axis = Axis::kChild;
  if (has_axis) {
    std::optional<Axis> a;
    {
      FrameGuard f(this, {kNameTestFirst, false});
      a = AxisRule();
    }
    if (Stop() || !a) return nullptr;
    axis = *a;
  }
  ExpressionPtr test;
  {
    FrameGuard f(this, with_predicates ? Follow{Bit(kLBracket), false}
                                       : Follow{0, true});
    test = NameTestRule();
  }
  if (Stop()) return nullptr;
  std::vector<ExpressionPtr> predicates;
  bool ok = test != nullptr;
  if (with_predicates) {
    FrameGuard f(this, {0, true});
    // PredicateList stands on the left of && so that it runs even when the name test failed.
    ok = PredicateList(&predicates) && ok;
    if (Stop()) return nullptr;
  }
  if (!ok) return nullptr;
  return Make<Step>(axis, test, std::move(predicates));
}

bool Parser::NamedAxisAhead() {
  // The "::" is required, so an element that happens to be called like an axis remains a name
  // test.
  return LA(1) == kNcName && LA(2) == kAxisSep && IsAxisName(LT(1).text);
}

std::optional<Axis> Parser::AxisRule() {
  // Comes before Sync, as this form starts with a plain name token rather than an axis token.
  if (NamedAxisAhead()) {
    const Axis axis = NamedAxis(LT(1).text);
    Take();
    Take();
    return axis;
  }
  if (!Sync(ErrorPoint::kAxis, kAxisFirst)) return std::nullopt;
  const int la = LA(1);
  Axis axis;
  switch (la) {
    case kParentAxis:
      axis = Axis::kParent;
      break;
    case kChildAxis:
      axis = Axis::kChild;
      break;
    case kDescendantAxis:
      axis = Axis::kDescendant;
      break;
    case kDescendantOrSelfAxis:
      axis = Axis::kDescendantOrSelf;
      break;
    case kAncestorAxis:
      axis = Axis::kAncestor;
      break;
    case kSelfAxis:
      axis = Axis::kSelf;
      break;
    case kAbbrevAxisAt:
      axis = Axis::kAttribute;
      break;
    case kAxisName: {
      // This axis is two tokens, name and "::", so it returns from here instead of reaching the
      // shared Take below. The text is copied before the position moves.
      std::string text = LT(1).text;
      Take();
      if (!Match(kAxisSep, ErrorPoint::kAxisSep, {kNameTestFirst, false})) {
        return std::nullopt;
      }
      return NamedAxis(text);
    }
    default:
      NoViable(Index(), Index(), ErrorPoint::kAxis);
      return std::nullopt;
  }
  Take();
  return axis;
}

// Gives a prefix and a name, where "*" stands for any name: "x" is ("", "x"), "p:x" is ("p", "x"),
// "*" is ("", "*") and "p:*" is ("p", "*").
ExpressionPtr Parser::NameTestRule() {
  if (!Sync(ErrorPoint::kNameTest, kNameTestFirst)) return nullptr;
  const size_t start = Index();
  if (LA(1) == kStar) {
    Take();
    return Make<NameTest>("", "*");
  }
  if (LA(1) != kNcName) {
    NoViable(start, start, ErrorPoint::kNameTest);
    return nullptr;
  }
  // Handled here because QName accepts nothing but a name after the colon.
  if (LA(2) == kColon && LA(3) == kStar) {
    std::string prefix = LT(1).text;
    Take();
    Take();
    Take();
    return Make<NameTest>(std::move(prefix), "*");
  }
  if (LA(2) == kColon && LA(3) != kNcName) {
    NoViable(start, start + 2, ErrorPoint::kNameTest);
    return nullptr;
  }
  std::optional<std::pair<std::string, std::string>> name;
  {
    FrameGuard f(this, {0, true});
    name = QName();
  }
  if (Stop() || !name) return nullptr;
  return Make<NameTest>(std::move(name->first), std::move(name->second));
}

// Returns prefix and local name, the prefix being empty for "x". An error, already reported or
// recorded in the trial, gives nullopt.
std::optional<std::pair<std::string, std::string>> Parser::QName() {
  if (!Sync(ErrorPoint::kQName, Bit(kNcName))) return std::nullopt;
  const size_t start = Index();
  if (LA(1) != kNcName) {
    NoViable(start, start, ErrorPoint::kQName);
    return std::nullopt;
  }
  if (LA(2) != kColon) {
    std::string name = LT(1).text;
    Take();
    return std::pair{std::string(), std::move(name)};
  }
  if (LA(3) != kNcName) {
    NoViable(start, start + 2, ErrorPoint::kQName);
    return std::nullopt;
  }
  // Both texts are copied before the first Take shifts what LT(1) and LT(3) refer to.
  std::string prefix = LT(1).text;
  std::string name = LT(3).text;
  Take();
  Take();
  Take();
  return std::pair{std::move(prefix), std::move(name)};
}

bool Parser::PredicateList(std::vector<ExpressionPtr>* out) {
  FrameGuard f(this, {Bit(kLBracket), true});
  bool ok = true;
  // The caller has already seen the first "[", so at least one predicate is read. Failed ones are
  // stored as null and make the result false.
  do {
    ExpressionPtr p = Predicate();
    if (Stop()) return false;
    ok = ok && p != nullptr;
    out->push_back(std::move(p));
  } while (LA(1) == kLBracket);
  return ok;
}

ExpressionPtr Parser::Predicate() {
  if (!Match(kLBracket, ErrorPoint::kToken, {kExprFirst, false})) {
    return nullptr;
  }
  ExpressionPtr e;
  {
    FrameGuard f(this, {Bit(kRBracket), false});
    // Precedence starts at 0 again, so a predicate can hold a whole expression with operators of
    // its own.
    e = Expr(0);
  }
  if (Stop()) return nullptr;
  // The bracket is matched even when e is null, which lets the next predicate or step be read
  // after an error inside.
  if (!Match(kRBracket, ErrorPoint::kPredicateClose, {0, true})) {
    return nullptr;
  }
  return e;
}

}  // namespace morvix::selector::internal

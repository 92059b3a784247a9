/*
 * Parses expressions by precedence climbing. PredictPrimary looks at the coming tokens and picks
 * an alternative by number, Primary parses the one picked, and Expr joins binary operators onto
 * it. Where a filter expression may start, the choice rests on a trial run of FilterExpr, which is
 * rewound before the real parse. Errors go to the listener while the rules run and leave null
 * trees behind; Parse then turns an abort, the collected messages or a null tree into a failure,
 * in that order.
 */
#include "selector/parser.h"

#include "selector/parser_rules.h"

namespace morvix::selector {
namespace internal {
namespace {

// Binding strength of the binary operators; -1 for other tokens.
int Precedence(int type) {
  // A larger number binds tighter, so "a and b or c" groups as "a and (b or c)", and "a - b + c"
  // as "a - (b + c)".
  switch (type) {
    case kOr:
      return 19;
    case kAnd:
      return 18;
    case kEquals:
      return 17;
    case kRelOp:
      return 16;
    case kPlus:
      return 15;
    case kMinus:
      return 14;
    case kUnion:
      return 13;
    case kIntersect:
      return 12;
    case kPipeline:
      return 10;
    default:
      return -1;
  }
}

// The operand of a unary minus takes in every operator above "stream".
constexpr int kUnaryOperandPrecedence = 11;

std::string OperatorText(const Token& t) {
  switch (t.type) {
    case kOr:
      return "or";
    case kAnd:
      return "and";
    case kUnion:
      return "|";
    case kIntersect:
      return "intersect";
    default:
      return t.text;  // "=", "!=", "<", "<=", ">", ">=", "+", "-"
  }
}

}  // namespace

ExpressionPtr Parser::Expr(int min_precedence) {
  NestingGuard nesting(this);
  if (Stop()) return nullptr;
  int alt = PredictPrimary();
  if (alt < 0) return nullptr;
  ExpressionPtr left = Primary(alt);
  if (Stop()) return nullptr;
  while (true) {
    const int type = LA(1);
    const int precedence = Precedence(type);
    if (precedence < 0 || precedence < min_precedence) break;
    // Read before Take, after which LT(1) is the next token.
    std::string op = OperatorText(LT(1));
    Take();
    ExpressionPtr right;
    {
      FrameGuard f(this, {kOps, true});
      // One level higher makes equal operators group to the left: in "a - b - c" the right side is
      // parsed with 15, stops at the second minus (14), and this loop takes it.
      right = Expr(precedence + 1);
    }
    if (Stop()) return nullptr;
    // A failed operand makes the whole result null, but the loop goes on so that later errors are
    // still found.
    if (!left || !right) {
      left = nullptr;
    } else if (type == kPipeline) {
      left = Make<PipelineExpression>(left, "stream", right);
    } else {
      left = Make<BinaryExpression>(left, std::move(op), right);
    }
    if (Stop()) return nullptr;
  }
  return left;
}

int Parser::PredictPrimary() {
  if (!Sync(ErrorPoint::kExprStart, kExprFirst)) return -1;
  // Taken after Sync, which may have dropped an extraneous token.
  const size_t start = Index();
  switch (LA(1)) {
    case kMinus:
      return 9;
    case kAbbrevPathSep:
      return 15;
    case kStar:
    case kAbbrevStepSelf:
    case kAbbrevStepParent:
    case kAbbrevAxisAt:
    case kParentAxis:
    case kChildAxis:
    case kDescendantAxis:
    case kDescendantOrSelfAxis:
    case kAncestorAxis:
    case kSelfAxis:
    case kAxisName:
      return 13;
    case kNcName:
      if (LA(2) == kLParen) return PredictFilterAlternative(start);
      // After "p:" a name test must follow. The offending token is LA(3), which has index start +
      // 2.
      if (LA(2) == kColon && !Contains(kNameTestFirst, LA(3))) {
        NoViable(start, start + 2, ErrorPoint::kExprStart);
        return -1;
      }
      return 13;
    case kPathSep:
      if (LA(2) == kNcName && LA(3) == kColon &&
          !Contains(kNameTestFirst, LA(4))) {
        NoViable(start, start + 3, ErrorPoint::kExprStart);
        return -1;
      }
      return 14;
    case kTrue:
    case kFalse:
    case kDollar:
    case kLiteral:
    case kFloat:
    case kInteger:
    case kLParen:
      return PredictFilterAlternative(start);
    default:
      NoViable(start, start, ErrorPoint::kExprStart);
      return -1;
  }
}

int Parser::PredictFilterAlternative(size_t start) {
  // The token that decides may lie arbitrarily far ahead, behind the whole filter expression:
  // "f(a)/b" gives 12, "f(a)" gives 11, "f(a)[1]" and "$v" give 16.
  FilterTrial trial = SpeculateFilter(start);
  if (Stop()) return -1;
  if (!trial.result.ok) {
    NoViable(start, trial.result.fail, ErrorPoint::kExprStart);
    return -1;
  }
  const int next = At(trial.result.end).type;
  if (next == kPathSep || next == kAbbrevPathSep) return 12;
  const bool call = LA(1) == kNcName ||
                    ((LA(1) == kTrue || LA(1) == kFalse) && LA(2) == kLParen);
  if (call && !trial.had_predicates) return 11;
  return 16;
}

Parser::FilterTrial Parser::SpeculateFilter(size_t start) {
  // Nested parentheses ask for the same start again, in the trial and in the real parse; without
  // the stored outcome the work would double with each level.
  if (auto it = filter_trials_.find(start); it != filter_trials_.end()) {
    return it->second;
  }
  FilterTrial trial;
  {
    Speculation s(this);
    FilterExpr(&trial.had_predicates);
    // Must be read while the guard lives, as its destructor rewinds the position and the failure
    // flag.
    trial.result = s.Result();
  }
  // After an abort the outcome says nothing about the text, so it is not kept.
  if (!Aborted()) filter_trials_[start] = trial;
  return trial;
}

ExpressionPtr Parser::Primary(int alt) {
  switch (alt) {
    case 9: {
      Take();
      ExpressionPtr operand;
      {
        FrameGuard f(this, {kOps, true});
        // The minus covers the operators that follow, so "-a | b" is the negation of "a | b",
        // while "stream" (10) is left to the caller's loop.
        operand = Expr(kUnaryOperandPrecedence);
      }
      if (Stop() || !operand) return nullptr;
      return Make<UnaryExpression>("-", operand);
    }
    case 11: {
      FrameGuard f(this, {kOps, true});
      return FunctionCallRule();
    }
    case 12: {
      {
        FrameGuard f(this, {kSeps, false});
        FilterExpr(nullptr);
      }
      if (Stop()) return nullptr;
      Take();  // the path separator
      {
        FrameGuard f(this, {kOps, true});
        RelativeLocationPath();
      }
      // A filter expression followed by a path has no form in the tree.
      path_binary_ = true;
      return nullptr;
    }
    case 13: {
      FrameGuard f(this, {kOps, true});
      return RelativeLocationPath();
    }
    case 14: {
      FrameGuard f(this, {kOps, true});
      return AbsoluteLocationPath();
    }
    case 15: {
      FrameGuard f(this, {kOps, true});
      return AbbreviatedAbsoluteLocationPath();
    }
    default: {
      FrameGuard f(this, {kOps, true});
      return FilterExpr(nullptr);
    }
  }
}

}  // namespace internal

Result<ExpressionPtr> Parse(std::string_view text) {
  SyntaxErrorListener listener;
  internal::Parser parser(text, &listener);
  ExpressionPtr tree = parser.Xpath();
  // Checked first, because an aborted parse stops midway and its messages and tree are incomplete.
  if (parser.Aborted()) return Fail("selector nesting too deep");
  const std::vector<std::string>& errors = listener.Errors();
  if (!errors.empty()) {
    std::string list;
    for (size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) list += ' ';
      list += errors[i];
    }
    return Fail("syntax errors: [" + list + "]");
  }
  // Reached without any message, for example for "$v/a", which is well formed but sets the flag.
  if (parser.PathBinarySeen() || !tree) {
    return Fail("failed to parse selector: visitor returned nil");
  }
  return tree;
}

}  // namespace morvix::selector

#include "selector/parser.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "selector/parser_base.h"

namespace morvix::selector {
namespace {

using internal::ErrorPoint;
using internal::Follow;

constexpr TokenSet kOps = Bit(kOr) | Bit(kAnd) | Bit(kEquals) | Bit(kRelOp) |
                          Bit(kPlus) | Bit(kMinus) | Bit(kUnion) |
                          Bit(kIntersect) | Bit(kPipeline);
constexpr TokenSet kSeps = Bit(kPathSep) | Bit(kAbbrevPathSep);
constexpr TokenSet kAxisFirst =
    Bit(kParentAxis) | Bit(kChildAxis) | Bit(kDescendantAxis) |
    Bit(kDescendantOrSelfAxis) | Bit(kAncestorAxis) | Bit(kSelfAxis) |
    Bit(kAxisName) | Bit(kAbbrevAxisAt);
constexpr TokenSet kNameTestFirst = Bit(kStar) | Bit(kNcName);
constexpr TokenSet kStepFirst =
    Bit(kAbbrevStepSelf) | Bit(kAbbrevStepParent) | kAxisFirst | kNameTestFirst;
constexpr TokenSet kFilterFirst = Bit(kDollar) | Bit(kLiteral) | Bit(kFloat) |
                                  Bit(kInteger) | Bit(kTrue) | Bit(kFalse) |
                                  Bit(kNcName) | Bit(kLParen);
constexpr TokenSet kExprFirst = Bit(kPathSep) | Bit(kAbbrevPathSep) |
                                Bit(kMinus) | kStepFirst | kFilterFirst;
constexpr TokenSet kCallFirst = Bit(kNcName) | Bit(kTrue) | Bit(kFalse);

// Binding strength of the binary operators; -1 for other tokens.
int Precedence(int type) {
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

// Digits as a 64-bit integer; values beyond it give the largest one.
int64_t IntegerValue(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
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
    bool large = whole.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return v;
}

// The axis an axis name stands for; "child" for names that are none.
Axis NamedAxis(const std::string& text) {
  static constexpr std::string_view kNamed[] = {"self",
                                                "parent",
                                                "ancestor",
                                                "attribute",
                                                "descendant",
                                                "following-sibling",
                                                "preceding-sibling",
                                                "descendant-or-self"};
  for (std::string_view a : kNamed) {
    if (text == a) return Axis(text);
  }
  return Axis("child");
}

class Parser : public internal::ParserBase {
 public:
  Parser(std::string_view text, SyntaxErrorListener* listener)
      : ParserBase(text, listener) {}

  ExpressionPtr Xpath() {
    FrameGuard f(this, {0, true});
    return Expr(0);
  }

  bool PathBinarySeen() const { return path_binary_; }
  using ParserBase::Aborted;

 private:
  struct FilterSpec {
    SpecResult result;
    bool had_predicates = false;
  };

  class NestingGuard {
   public:
    explicit NestingGuard(Parser* p) : p_(p) {
      if (++p_->nesting_ > kMaxNesting) p_->Abort();
    }
    ~NestingGuard() { --p_->nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    Parser* p_;
  };

  template <typename T, typename... Args>
  ExpressionPtr Make(Args&&... args) {
    auto node = std::make_shared<const T>(std::forward<Args>(args)...);
    if (node->Depth() > kMaxNesting) Abort();
    return node;
  }

  void Take() {
    MatchSeen();
    Consume();
  }

  // ---- expr ----

  ExpressionPtr Expr(int min_precedence) {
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
      std::string op = OperatorText(LT(1));
      Take();
      ExpressionPtr right;
      {
        FrameGuard f(this, {kOps, true});
        right = Expr(precedence + 1);
      }
      if (Stop()) return nullptr;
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

  // The primary alternative of `expr` for the tokens ahead, numbered as in
  // the grammar; -1 after a reported error.
  int PredictPrimary() {
    if (!Sync(ErrorPoint::kExprStart, kExprFirst)) return -1;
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

  // Function call (11), filter expression followed by a path (12) or filter
  // expression (16): told apart only after the whole filter expression.
  int PredictFilterAlternative(size_t start) {
    FilterSpec spec = SpeculateFilter(start);
    if (Stop()) return -1;
    if (!spec.result.ok) {
      NoViable(start, spec.result.fail, ErrorPoint::kExprStart);
      return -1;
    }
    const int next = At(spec.result.end).type;
    if (next == kPathSep || next == kAbbrevPathSep) return 12;
    const bool call = LA(1) == kNcName ||
                      ((LA(1) == kTrue || LA(1) == kFalse) && LA(2) == kLParen);
    if (call && !spec.had_predicates) return 11;
    return 16;
  }

  FilterSpec SpeculateFilter(size_t start) {
    if (auto it = filter_specs_.find(start); it != filter_specs_.end()) {
      return it->second;
    }
    FilterSpec spec;
    {
      Speculation s(this);
      FilterExpr(&spec.had_predicates);
      spec.result = s.Result();
    }
    if (!Aborted()) filter_specs_[start] = spec;
    return spec;
  }

  ExpressionPtr Primary(int alt) {
    switch (alt) {
      case 9: {
        Take();
        ExpressionPtr operand;
        {
          FrameGuard f(this, {kOps, true});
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

  // ---- paths ----

  ExpressionPtr AbsoluteLocationPath() {
    if (!Sync(ErrorPoint::kToken, Bit(kPathSep))) return nullptr;
    if (LA(1) != kPathSep) {
      NoViable(Index(), Index(), ErrorPoint::kToken);
      return nullptr;
    }
    Take();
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

  ExpressionPtr AbbreviatedAbsoluteLocationPath() {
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

  ExpressionPtr RelativeLocationPath() {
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
      left = left && right ? Make<BinaryExpression>(left, std::move(op), right)
                           : nullptr;
      if (Stop()) return nullptr;
    }
    return left;
  }

  ExpressionPtr StepRule() {
    if (!Sync(ErrorPoint::kStepStart, kStepFirst)) return nullptr;
    const size_t start = Index();
    const int la = LA(1);
    if (la == kAbbrevStepSelf || la == kAbbrevStepParent) {
      Take();
      return Make<AbbreviatedStep>(la == kAbbrevStepSelf ? "." : "..");
    }
    // Look past the axis and the name test for a predicate.
    size_t k = 1;
    const bool has_axis = Contains(kAxisFirst, la);
    if (la == kAxisName) {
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
    const bool with_predicates = LA(after) == kLBracket;

    Axis axis("child");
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
      ok = PredicateList(&predicates) && ok;
      if (Stop()) return nullptr;
    }
    if (!ok) return nullptr;
    return Make<Step>(std::move(axis), test, std::move(predicates));
  }

  std::optional<Axis> AxisRule() {
    if (!Sync(ErrorPoint::kAxis, kAxisFirst)) return std::nullopt;
    const int la = LA(1);
    std::string_view name;
    switch (la) {
      case kParentAxis:
        name = "parent";
        break;
      case kChildAxis:
        name = "child";
        break;
      case kDescendantAxis:
        name = "descendant";
        break;
      case kDescendantOrSelfAxis:
        name = "descendant-or-self";
        break;
      case kAncestorAxis:
        name = "ancestor";
        break;
      case kSelfAxis:
        name = "self";
        break;
      case kAbbrevAxisAt:
        name = "attribute";
        break;
      case kAxisName: {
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
    return Axis(std::string(name));
  }

  ExpressionPtr NameTestRule() {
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

  // (prefix, local name).
  std::optional<std::pair<std::string, std::string>> QName() {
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
    std::string prefix = LT(1).text;
    std::string name = LT(3).text;
    Take();
    Take();
    Take();
    return std::pair{std::move(prefix), std::move(name)};
  }

  bool PredicateList(std::vector<ExpressionPtr>* out) {
    FrameGuard f(this, {Bit(kLBracket), true});
    bool ok = true;
    do {
      ExpressionPtr p = Predicate();
      if (Stop()) return false;
      ok = ok && p != nullptr;
      out->push_back(std::move(p));
    } while (LA(1) == kLBracket);
    return ok;
  }

  ExpressionPtr Predicate() {
    if (!Match(kLBracket, ErrorPoint::kToken, {kExprFirst, false})) {
      return nullptr;
    }
    ExpressionPtr e;
    {
      FrameGuard f(this, {Bit(kRBracket), false});
      e = Expr(0);
    }
    if (Stop()) return nullptr;
    if (!Match(kRBracket, ErrorPoint::kPredicateClose, {0, true})) {
      return nullptr;
    }
    return e;
  }

  // ---- filter expressions and calls ----

  ExpressionPtr FilterExpr(bool* had_predicates) {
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
      e = e && predicate ? Make<PredicatedExpression>(e, predicate) : nullptr;
      if (Stop()) return nullptr;
    }
    return e;
  }

  ExpressionPtr VariableReferenceRule() {
    if (!Match(kDollar, ErrorPoint::kToken, {Bit(kNcName), false})) {
      return nullptr;
    }
    std::optional<std::pair<std::string, std::string>> name;
    {
      FrameGuard f(this, {0, true});
      name = QName();
    }
    if (Stop() || !name) return nullptr;
    return Make<VariableReference>(std::move(name->second));
  }

  ExpressionPtr FunctionCallRule() {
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

  bool FormalArguments(std::vector<ExpressionPtr>* out) {
    if (!Sync(ErrorPoint::kArgsStart, Bit(kLParen))) return false;
    const size_t start = Index();
    if (LA(1) != kLParen) {
      NoViable(start, start, ErrorPoint::kArgsStart);
      return false;
    }
    if (LA(2) == kRParen) {
      Take();
      Take();
      return true;
    }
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
    if (!Match(kRParen, ErrorPoint::kArgsClose, {0, true})) return false;
    return ok;
  }

  bool ArgumentList(std::vector<ExpressionPtr>* out) {
    FrameGuard f(this, {Bit(kComma), true});
    bool ok = true;
    while (true) {
      ExpressionPtr e = Expr(0);
      if (Stop()) return false;
      ok = ok && e != nullptr;
      out->push_back(std::move(e));
      if (LA(1) != kComma) break;
      Take();
    }
    return ok;
  }

  int nesting_ = 0;
  bool path_binary_ = false;
  std::map<size_t, FilterSpec> filter_specs_;
};

}  // namespace

Result<ExpressionPtr> Parse(std::string_view text) {
  SyntaxErrorListener listener;
  Parser parser(text, &listener);
  ExpressionPtr tree = parser.Xpath();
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
  if (parser.PathBinarySeen() || !tree) {
    return Fail("failed to parse selector: visitor returned nil");
  }
  return tree;
}

}  // namespace morvix::selector

// The rules of the selector parser, one member per grammar rule: the
// expression rules are in parser.cc, paths and steps in parser_paths.cc,
// filter expressions and calls in parser_filters.cc.
#ifndef MORVIX_SELECTOR_PARSER_RULES_H_
#define MORVIX_SELECTOR_PARSER_RULES_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "selector/ast.h"
#include "selector/parser.h"
#include "selector/parser_base.h"

namespace morvix::selector::internal {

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

class Parser : public ParserBase {
 public:
  Parser(std::string_view text, SyntaxErrorListener* listener)
      : ParserBase(text, listener) {}

  // One expression and the end of the input.
  ExpressionPtr Xpath() {
    ExpressionPtr e;
    {
      FrameGuard f(this, {0, true});
      e = Expr(0);
    }
    if (!Stop()) ExpectEnd();
    return e;
  }

  bool PathBinarySeen() const { return path_binary_; }
  using ParserBase::Aborted;

 private:
  struct FilterTrial {
    TrialResult result;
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
    if (node->Nesting() > kMaxNesting) Abort();
    return node;
  }

  void Take() {
    MatchSeen();
    Consume();
  }

  // ---- expr ----

  ExpressionPtr Expr(int min_precedence);

  // The primary alternative of `expr` for the tokens ahead, numbered as in
  // the grammar; -1 after a reported error.
  int PredictPrimary();

  // Function call (11), filter expression followed by a path (12) or filter
  // expression (16): told apart only after the whole filter expression.
  int PredictFilterAlternative(size_t start);

  FilterTrial SpeculateFilter(size_t start);

  ExpressionPtr Primary(int alt);

  // ---- paths ----

  ExpressionPtr AbsoluteLocationPath();

  ExpressionPtr AbbreviatedAbsoluteLocationPath();

  ExpressionPtr RelativeLocationPath();

  ExpressionPtr StepRule();

  std::optional<Axis> AxisRule();

  // An XPath axis name read as a plain name (no axis token took it), then
  // "::".
  bool NamedAxisAhead();

  ExpressionPtr NameTestRule();

  // (prefix, local name).
  std::optional<std::pair<std::string, std::string>> QName();

  bool PredicateList(std::vector<ExpressionPtr>* out);

  ExpressionPtr Predicate();

  // ---- filter expressions and calls ----

  ExpressionPtr FilterExpr(bool* had_predicates);

  ExpressionPtr VariableReferenceRule();

  ExpressionPtr FunctionCallRule();

  bool FormalArguments(std::vector<ExpressionPtr>* out);

  bool ArgumentList(std::vector<ExpressionPtr>* out);

  int nesting_ = 0;
  bool path_binary_ = false;
  std::map<size_t, FilterTrial> filter_trials_;
};

}  // namespace morvix::selector::internal

#endif  // MORVIX_SELECTOR_PARSER_RULES_H_

/*
 * Evaluates a selector's syntax tree recursively, turning each expression into a value for the
 * current node in its context. Evaluate is the way in: it answers from the run's kept values where
 * an expression is marked as reused, and otherwise goes to EvaluateNode, which dispatches on the
 * expression's kind. Operators, filters and pipelines nested to the left are unrolled with
 * LeftChain and worked from the innermost operand outwards. The Evaluation behind ctx.Run is
 * shared by the whole walk: work is charged to it, and a failed charge ends the walk like any
 * other error. PreparedExpression serves callers that test one predicate on many nodes, keeping
 * between calls what does not change.
 */
#include "selector/evaluator.h"

#include <gmpxx.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "common/id_map.h"
#include "selector/evaluator_internal.h"
#include "selector/functions.h"

namespace morvix::selector {
namespace {

using internal::AppendNodes;
using internal::ChargeValue;
using internal::LeftChain;

Value LiteralValueOf(const Literal& lit) {
  return std::visit([](const auto& v) { return Value(v); }, lit.Value);
}

// The digits of aligning and adding `d`: its own and its exponent's reach.
size_t Digits(const Decimal& d) {
  const int64_t digits =
      static_cast<int64_t>(mpz_sizeinbase(d.Coefficient().get_mpz_t(), 10));
  // The exponent is widened before abs, so the sum is done in 64 bits. A coefficient of 5 with
  // exponent -1000 counts 1 + 1000 = 1001, although it stores a single digit.
  return static_cast<size_t>(digits + std::abs(int64_t{d.Exponent()}));
}

// Every operator other than "+" is taken as subtraction here, so callers must pass only "+" or
// "-". Both operands must convert to decimals; one that does not fails the whole operation.
Result<Value> Arithmetic(Evaluation& run, const std::string& op,
                         const Value& left, const Value& right) {
  std::optional<Decimal> l = ToDecimal(left);
  std::optional<Decimal> r = ToDecimal(right);
  const bool add = op == "+";
  if (!l || !r) {
    return Fail(add ? "addition requires numeric operands"
                    : "subtraction requires numeric operands");
  }
  // Charged before the sum is formed: operands with far-apart exponents are short to store but
  // long once aligned, and the charge has to be able to stop that work before it begins.
  MORVIX_TRY(run.Charge(Work::kText, Digits(*l) + Digits(*r)));
  Decimal d = MORVIX_TRY(add ? l->Add(*r) : l->Sub(*r));
  return Value(std::move(d));
}

// The nodes a value holds: one for a node, a list's for a list.
size_t NodesIn(const Value& v) {
  if (const auto* list = std::get_if<NodeList>(&v)) return list->size();
  return std::holds_alternative<NodePtr>(v) ? 1 : 0;
}

// Tries three ways in turn: as integers, as decimals if both sides convert, and otherwise as text.
// Each way reduces to a cmp of -1, 0 or 1, which the operator then reads. Numeric text compares as
// a number, so "10" is greater than 9, whereas "10" against "9a" compares as text and is less.
Result<Value> Comparison(Evaluation& run, const std::string& op,
                         const Value& left, const Value& right) {
  MORVIX_TRY(ChargeValue(run, left));
  MORVIX_TRY(ChargeValue(run, right));
  int cmp;
  const int64_t* li = std::get_if<int64_t>(&left);
  const int64_t* ri = std::get_if<int64_t>(&right);
  // Left empty for two integers, which also leaves r empty, so no decimals are built for them. The
  // right side is converted only if the left side was.
  std::optional<Decimal> l =
      li != nullptr && ri != nullptr ? std::nullopt : ToDecimal(left);
  std::optional<Decimal> r = l ? ToDecimal(right) : std::nullopt;
  if (li != nullptr && ri != nullptr) {
    // Two integers compare as their exact values do, without decimals.
    cmp = *li < *ri ? -1 : (*li > *ri ? 1 : 0);
  } else if (l && r) {
    cmp = l->Compare(*r);
  } else {
    // Nodes are charged before their text is gathered; the text itself can only be charged
    // afterwards, when its length is known.
    MORVIX_TRY(run.Charge(Work::kNodeText, NodesIn(left) + NodesIn(right)));
    const std::string l_text = TextForm(left);
    const std::string r_text = TextForm(right);
    MORVIX_TRY(run.Charge(Work::kText, l_text.size() + r_text.size()));
    int c = l_text.compare(r_text);
    cmp = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (op == "=") return Value(cmp == 0);
  if (op == "!=") return Value(cmp != 0);
  if (op == "<") return Value(cmp < 0);
  if (op == "<=") return Value(cmp <= 0);
  if (op == ">") return Value(cmp > 0);
  if (op == ">=") return Value(cmp >= 0);
  return Fail("unknown comparison operator: " + op);
}

bool IsComparison(const std::string& op) {
  return op == "=" || op == "!=" || op == "<" || op == "<=" || op == ">" ||
         op == ">=";
}

// Must list exactly the operators Combine handles. Combine sends whatever it does not recognise to
// Comparison, so an operator added in one place needs adding in the other.
bool IsBinaryOperator(const std::string& op) {
  return op == "/" || op == "//" || op == "+" || op == "-" || op == "or" ||
         op == "and" || op == "|" || op == "intersect" || IsComparison(op);
}

// The value of `e` once the value of its left operand is known.
Result<Value> Combine(const EvalContext& ctx, const BinaryExpression& e,
                      Value left) {
  const std::string& op = e.Operator;
  if (op == "/" || op == "//") {
    // The right side is not evaluated here, because a path needs it once for each node the left
    // side leads to.
    return internal::EvaluatePathOperator(ctx, e, std::move(left));
  }
  // When the left side is true, the right side is not evaluated, so it adds no work and none of
  // its errors appear. Otherwise the result is the right side's own value, not reduced to a bool;
  // "and" does the same when its left side is true.
  if (op == "or") {
    if (IsTrue(left)) return Value(true);
    return Evaluate(ctx, *e.Right);
  }
  if (op == "and") {
    if (!IsTrue(left)) return Value(false);
    return Evaluate(ctx, *e.Right);
  }
  Value right = MORVIX_TRY(Evaluate(ctx, *e.Right));
  if (op == "+" || op == "-") return Arithmetic(*ctx.Run, op, left, right);
  if (op == "|" || op == "intersect") {
    NodeList out = MORVIX_TRY(
        op == "|" ? Union(*ctx.Run, std::move(left), std::move(right))
                  : Intersect(*ctx.Run, std::move(left), std::move(right)));
    return Value(std::move(out));
  }
  return Comparison(*ctx.Run, op, left, right);
}

// A chain of operators nested to the left («a | b | c», «a/b/c») is
// evaluated from its innermost operand outwards in a loop; each operator
// sees its left operand's value as it would have in a recursive walk.
Result<Value> Binary(const EvalContext& ctx, const BinaryExpression& e) {
  // For «a | b | c», chain[0] is the outer operator with c on its right, and chain[1] holds a and
  // b.
  const LeftChain<BinaryExpression> chain(e, &BinaryExpression::Left);
  // All operators are checked from the top down before any operand is evaluated, so an unsupported
  // one is reported ahead of operand errors, as a recursive walk would do.
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!IsBinaryOperator(chain[i].Operator)) {
      return Fail("unsupported binary operator: " + chain[i].Operator);
    }
  }
  // EvaluateNode has already charged for the top operator; this covers the others, which the loop
  // handles without passing through Evaluate.
  MORVIX_TRY(ctx.Run->Charge(Work::kEvaluation, chain.size() - 1));
  // Going through Evaluate matters here: the chain also stops above a reused operator, whose kept
  // value is then found.
  Value v = MORVIX_TRY(Evaluate(ctx, *chain[chain.size() - 1].Left));
  for (size_t i = chain.size(); i-- > 0;) {
    v = MORVIX_TRY(Combine(ctx, chain[i], std::move(v)));
  }
  return v;
}

Result<Value> Negate(Value v) {
  switch (KindOf(v)) {
    case ValueKind::kNone:
      return Fail("cannot negate nil value");
    case ValueKind::kInt: {
      int64_t i = std::get<int64_t>(v);
      // The lowest int64 has no positive counterpart, so negating it would overflow. It goes
      // through Decimal and gives 9223372036854775808.
      if (i != std::numeric_limits<int64_t>::min()) return Value(-i);
      return Value(Decimal::FromInt(i).Neg());
    }
    case ValueKind::kText: {
      std::optional<Decimal> d = ToDecimal(v);
      if (!d) {
        return Fail("cannot negate non-numeric string: " +
                    std::get<std::string>(v));
      }
      return Value(d->Neg());
    }
    case ValueKind::kFloat:
    case ValueKind::kDecimal: {
      // A floating number that is not finite has no decimal value.
      std::optional<Decimal> d = ToDecimal(v);
      if (d) return Value(d->Neg());
      break;
    }
    default:
      break;
  }
  return Fail("cannot negate value of type " + TypeName(v));
}

// The built-in function a call may call, or null.
const BuiltinFunction* Callable(const FunctionCall& call) {
  const BuiltinFunction* fn = call.Builtin();
  return fn != nullptr && fn->callable ? fn : nullptr;
}

Result<Value> Call(const EvalContext& ctx, const FunctionCall& call) {
  const BuiltinFunction* fn = Callable(call);
  if (fn == nullptr) return Fail("unknown function: " + call.Name);
  std::vector<Value> args;
  args.reserve(call.Arguments.size());
  // Arguments are evaluated left to right in the caller's context, and the first error returns
  // before the function's body runs.
  for (const ExpressionPtr& a : call.Arguments) {
    args.push_back(MORVIX_TRY(Evaluate(ctx, *a)));
  }
  return fn->body(ctx, args);
}

// The nodes of `list` that pass the predicate of a filter expression: only
// an integer literal picks by place, and a number is not compared with the
// position.
Result<NodeList> FilterList(const EvalContext& ctx, const Expression& predicate,
                            NodeList list) {
  // With no nodes to test, the predicate is never evaluated, so its errors do not appear.
  if (list.empty()) return NodeList();
  // Passing false leaves floating literals out: [2] picks the second node, while [2.0] is tested
  // for truth on each node. A place outside the list gives an empty list.
  if (const std::optional<int64_t> n = internal::LiteralPlace(predicate, false)) {
    return internal::NthNode(list, *n);
  }
  return internal::KeepPassing(ctx, predicate, list, false);
}

// Several predicates after one filter expression nest to the left: the
// innermost node holds the first; they are applied in a loop.
Result<Value> Filter(const EvalContext& ctx, const PredicatedExpression& e) {
  const LeftChain<PredicatedExpression> chain(e, &PredicatedExpression::Expr);
  NodeList list =
      ToNodeList(MORVIX_TRY(Evaluate(ctx, *chain[chain.size() - 1].Expr)));
  for (size_t i = chain.size(); i-- > 0;) {
    // Skips the innermost round because EvaluateNode has charged once for the whole expression.
    // Three predicates cost two charges here and three in total.
    if (i + 1 < chain.size()) MORVIX_TRY(ctx.Run->Charge(Work::kEvaluation));
    // Each predicate sees only what the one before it kept, so positions count afresh: in x[p][2],
    // 2 means the second node that passed p.
    list = MORVIX_TRY(FilterList(ctx, *chain[i].Predicate, std::move(list)));
  }
  return Value(std::move(list));
}

// Runs each stage's right side once per node of the previous stage, with that node as the current
// one, and joins the results in order. Repeated nodes stay, and results that are not nodes add
// nothing.
Result<Value> Pipeline(const EvalContext& ctx, const PipelineExpression& e) {
  const LeftChain<PipelineExpression> chain(e, &PipelineExpression::Left);
  NodeList list =
      ToNodeList(MORVIX_TRY(Evaluate(ctx, *chain[chain.size() - 1].Left)));
  for (size_t i = chain.size(); i-- > 0;) {
    if (i + 1 < chain.size()) MORVIX_TRY(ctx.Run->Charge(Work::kEvaluation));
    NodeList out;
    for (const NodePtr& node : list) {
      Value right = MORVIX_TRY(Evaluate(ctx.With(node), *chain[i].Right));
      MORVIX_TRY(AppendNodes(*ctx.Run, std::move(right), out));
    }
    list = std::move(out);
  }
  return Value(std::move(list));
}

Result<Value> EvaluateNode(const EvalContext& ctx, const Expression& expr) {
  MORVIX_TRY(ctx.Run->Charge(Work::kEvaluation));
  switch (expr.Kind()) {
    case ExpressionKind::kLiteral:
      return LiteralValueOf(static_cast<const Literal&>(expr));
    case ExpressionKind::kVariableReference: {
      const auto& var = static_cast<const VariableReference&>(expr);
      if (ctx.Variables != nullptr) {
        auto it = ctx.Variables->find(var.Name);
        if (it != ctx.Variables->end()) {
          // Returning a variable copies its value, so a long text or list is charged by size at
          // each reference.
          MORVIX_TRY(ChargeValue(*ctx.Run, it->second));
          return it->second;
        }
      }
      return Fail("undefined variable: $" + var.Name);
    }
    case ExpressionKind::kNameTest: {
      const auto& test = static_cast<const NameTest&>(expr);
      return Value(test.Name == "*" ||
                   ctx.CurrentNode->GetNodeType() == test.Name);
    }
    case ExpressionKind::kAbbreviatedStep:
      return internal::EvaluateAbbreviatedStep(
          ctx, static_cast<const AbbreviatedStep&>(expr));
    case ExpressionKind::kStep:
      return internal::EvaluateStep(ctx, static_cast<const Step&>(expr));
    case ExpressionKind::kAbsolutePath:
      return internal::EvaluateAbsolutePath(
          ctx, static_cast<const AbsolutePath&>(expr));
    case ExpressionKind::kBinaryExpression:
      return Binary(ctx, static_cast<const BinaryExpression&>(expr));
    case ExpressionKind::kUnaryExpression: {
      const auto& unary = static_cast<const UnaryExpression&>(expr);
      // The operand comes first, so its error is reported in preference to an unsupported
      // operator.
      Value operand = MORVIX_TRY(Evaluate(ctx, *unary.Right));
      if (unary.Operator != "-") {
        return Fail("unsupported unary operator: " + unary.Operator);
      }
      return Negate(std::move(operand));
    }
    case ExpressionKind::kFunctionCall:
      return Call(ctx, static_cast<const FunctionCall&>(expr));
    case ExpressionKind::kPredicatedExpression:
      return Filter(ctx, static_cast<const PredicatedExpression&>(expr));
    case ExpressionKind::kPipelineExpression:
      return Pipeline(ctx, static_cast<const PipelineExpression&>(expr));
    default:
      break;
  }
  return Fail("unsupported expression type: *selector." +
              std::string(ExpressionKindName(expr.Kind())));
}

}  // namespace

namespace internal {

Status ChargeValue(Evaluation& run, const Value& v) {
  switch (KindOf(v)) {
    case ValueKind::kText:
      return run.Charge(Work::kText, std::get<std::string>(v).size());
    case ValueKind::kDecimal:
      return run.Charge(Work::kText, Digits(std::get<Decimal>(v)));
    case ValueKind::kNodeList:
      return run.Charge(Work::kNode, std::get<NodeList>(v).size());
    case ValueKind::kOther:
      return run.Charge(Work::kText, std::get<OtherValue>(v).text.size());
    // The remaining kinds, such as integers and single nodes, cost nothing here.
    default:
      return {};
  }
}

}  // namespace internal

Result<Value> Evaluate(const EvalContext& ctx, const Expression& expr) {
  if (!expr.Reused()) return EvaluateNode(ctx, expr);
  Evaluation& run = *ctx.Run;
  // Values are kept under the expression's address, so the syntax tree must stay in place while
  // the run uses it.
  if (const Value* kept = run.Kept(&expr)) {
    MORVIX_TRY(run.Charge(Work::kEvaluation));
    MORVIX_TRY(ChargeValue(run, *kept));
    return *kept;
  }
  // An error returns before Keep, so failures are not kept and a later call evaluates the
  // expression again.
  Value v = MORVIX_TRY(EvaluateNode(ctx, expr));
  run.Keep(&expr, v);
  return v;
}

PreparedExpression::PreparedExpression(const Expression& expr) : expr_(expr) {
  if (expr.Kind() != ExpressionKind::kFunctionCall) return;
  const auto& call = static_cast<const FunctionCall&>(expr);
  const BuiltinFunction* fn = Callable(call);
  if (fn == nullptr) return;
  std::vector<Value> arguments;
  arguments.reserve(call.Arguments.size());
  for (const ExpressionPtr& a : call.Arguments) {
    // One argument that is not a literal leaves function_ null, and the call is evaluated in the
    // ordinary way. The members are set only after the loop, so an object is never half prepared.
    // An unknown function also stays null and reports its error on evaluation.
    if (!a || a->Kind() != ExpressionKind::kLiteral) return;
    arguments.push_back(LiteralValueOf(static_cast<const Literal&>(*a)));
  }
  function_ = fn;
  arguments_ = std::move(arguments);
}

Result<Value> PreparedExpression::Evaluate(const EvalContext& ctx) const {
  // The qualified name is needed; a plain Evaluate would find this member function instead.
  if (function_ == nullptr) return selector::Evaluate(ctx, expr_);
  MORVIX_TRY(ctx.Run->Charge(Work::kEvaluation));
  return function_->body(ctx, arguments_);
}

// The first call for a context-free expression settles fixed_, and later calls only read it. That
// answer depends on by_position, so one object must be given the same by_position throughout.
Result<bool> PreparedExpression::Test(const EvalContext& ctx,
                                      bool by_position) {
  if (fixed_ == Fixed::kUnknown) {
    Value v = MORVIX_TRY(Evaluate(ctx));
    if (!expr_.ContextFree()) {
      if (!by_position || std::holds_alternative<bool>(v)) return IsTrue(v);
      if (const int64_t* i = std::get_if<int64_t>(&v)) {
        return *i == ctx.Position;
      }
      // Covers numbers that are not int64, numeric text included: the text "2" passes at position
      // 2 only.
      if (std::optional<Decimal> number = ToDecimal(v)) {
        return number->Compare(Decimal::FromInt(ctx.Position)) == 0;
      }
      return IsTrue(v);
    }
    std::optional<Decimal> number =
        by_position ? ToDecimal(v) : std::optional<Decimal>();
    // The same value in every context: what it decides is worked out once.
    if (!number) {
      fixed_ = Fixed::kTruth;
      truth_ = IsTrue(v);
    } else if (Result<int64_t> n = number->ToInt64();
               n && number->IsInteger()) {
      // A value of 3 is stored as position 3, and from then on only the third node passes.
      fixed_ = Fixed::kPosition;
      position_ = *n;
    } else {
      // A number such as 2.5 equals no position, so every node is turned down.
      fixed_ = Fixed::kNoPosition;
    }
  } else {
    // Settled answers still cost a little per node, so testing a long list is never free of
    // charge.
    MORVIX_TRY(ctx.Run->Charge(Work::kNode));
  }
  switch (fixed_) {
    case Fixed::kTruth:
      return truth_;
    case Fixed::kPosition:
      return position_ == ctx.Position;
    default:
      return false;
  }
}

// With ids 3, 1, 3 on the left and 1, 2 on the right, the result is 3, 1, 2: the first appearance
// fixes a node's place.
Result<NodeList> Union(Evaluation& run, Value left, Value right) {
  NodeList out;
  IdMap<bool> seen;
  auto add = [&](NodeList list) -> Status {
    // The full length is charged, duplicates included, since each node is looked up whether or not
    // it is kept.
    MORVIX_TRY(run.Charge(Work::kNodeSet, list.size()));
    for (NodePtr& n : list) {
      if (seen.Insert(n->GetID(), true).second) out.push_back(std::move(n));
    }
    return {};
  };
  MORVIX_TRY(add(ToNodeList(std::move(left))));
  MORVIX_TRY(add(ToNodeList(std::move(right))));
  return out;
}

Result<NodeList> Intersect(Evaluation& run, Value left, Value right) {
  NodeList l = ToNodeList(std::move(left));
  NodeList r = ToNodeList(std::move(right));
  MORVIX_TRY(run.Charge(Work::kNodeSet, l.size() + r.size()));
  IdMap<bool> in_right(r.size());
  for (const NodePtr& n : r) in_right.Insert(n->GetID(), true);
  NodeList out;
  IdMap<bool> seen;
  for (NodePtr& n : l) {
    const uint64_t id = n->GetID();
    // The first check drops nodes absent from the right, the second drops repeats within the left:
    // 3, 1, 3, 2 against 2, 3 gives 3, 2.
    if (in_right.Contains(id) && seen.Insert(id, true).second) {
      out.push_back(std::move(n));
    }
  }
  return out;
}

}  // namespace morvix::selector

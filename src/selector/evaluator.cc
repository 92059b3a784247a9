#include "selector/evaluator.h"

#include <limits>
#include <vector>

#include "common/id_map.h"
#include "selector/evaluator_internal.h"
#include "selector/functions.h"

namespace morvix::selector {
namespace {

using internal::AppendNodes;

Value LiteralValueOf(const Literal& lit) {
  return std::visit([](const auto& v) { return Value(v); }, lit.Value);
}

Result<Value> Arithmetic(const EvalContext& ctx, const BinaryExpression& e) {
  Value left = MORVIX_TRY(Evaluate(ctx, *e.Left));
  Value right = MORVIX_TRY(Evaluate(ctx, *e.Right));
  std::optional<Decimal> l = ToDecimal(left);
  std::optional<Decimal> r = ToDecimal(right);
  const bool add = e.Operator == "+";
  if (!l || !r) {
    return Fail(add ? "addition requires numeric operands"
                    : "subtraction requires numeric operands");
  }
  Decimal d = MORVIX_TRY(add ? l->Add(*r) : l->Sub(*r));
  return Value(std::move(d));
}

Result<Value> Comparison(const EvalContext& ctx, const BinaryExpression& e) {
  Value left = MORVIX_TRY(Evaluate(ctx, *e.Left));
  Value right = MORVIX_TRY(Evaluate(ctx, *e.Right));
  int cmp;
  std::optional<Decimal> l = ToDecimal(left);
  std::optional<Decimal> r = l ? ToDecimal(right) : std::nullopt;
  if (l && r) {
    cmp = l->Compare(*r);
  } else {
    int c = TextForm(left).compare(TextForm(right));
    cmp = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const std::string& op = e.Operator;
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

Result<Value> Binary(const EvalContext& ctx, const BinaryExpression& e) {
  const std::string& op = e.Operator;
  if (op == "/" || op == "//") return internal::EvaluatePathOperator(ctx, e);
  if (op == "+" || op == "-") return Arithmetic(ctx, e);
  if (IsComparison(op)) return Comparison(ctx, e);
  if (op == "or") {
    Value left = MORVIX_TRY(Evaluate(ctx, *e.Left));
    if (IsTrue(left)) return Value(true);
    return Evaluate(ctx, *e.Right);
  }
  if (op == "and") {
    Value left = MORVIX_TRY(Evaluate(ctx, *e.Left));
    if (!IsTrue(left)) return Value(false);
    return Evaluate(ctx, *e.Right);
  }
  if (op == "|" || op == "intersect") {
    Value left = MORVIX_TRY(Evaluate(ctx, *e.Left));
    Value right = MORVIX_TRY(Evaluate(ctx, *e.Right));
    NodeList out = MORVIX_TRY(
        op == "|" ? Union(*ctx.Run, std::move(left), std::move(right))
                  : Intersect(*ctx.Run, std::move(left), std::move(right)));
    return Value(std::move(out));
  }
  return Fail("unsupported binary operator: " + op);
}

Result<Value> Negate(Value v) {
  switch (KindOf(v)) {
    case ValueKind::kNone:
      return Fail("cannot negate nil value");
    case ValueKind::kInt: {
      int64_t i = std::get<int64_t>(v);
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

Result<Value> Call(const EvalContext& ctx, const FunctionCall& call) {
  if (!IsCallableFunction(call.Name)) {
    return Fail("unknown function: " + call.Name);
  }
  const Function* fn = ctx.Run->FindFunction(call.Name);
  if (fn == nullptr) return Fail("undefined function: " + call.Name);
  std::vector<Value> args;
  args.reserve(call.Arguments.size());
  for (const ExpressionPtr& a : call.Arguments) {
    args.push_back(MORVIX_TRY(Evaluate(ctx, *a)));
  }
  return (*fn)(ctx, args);
}

Result<Value> Filter(const EvalContext& ctx, const PredicatedExpression& e) {
  NodeList list = ToNodeList(MORVIX_TRY(Evaluate(ctx, *e.Expr)));
  if (list.empty()) return Value(NodeList());
  if (e.Predicate->Kind() == ExpressionKind::kLiteral) {
    const auto& lit = static_cast<const Literal&>(*e.Predicate);
    if (const int64_t* n = std::get_if<int64_t>(&lit.Value)) {
      return Value(internal::NthNode(list, *n));
    }
  }
  const PreparedExpression predicate(*e.Predicate, *ctx.Run);
  NodeList out;
  const int64_t size = static_cast<int64_t>(list.size());
  for (int64_t i = 0; i < size; ++i) {
    Value keep =
        MORVIX_TRY(predicate.Evaluate(ctx.With(list[i], &list, i + 1, size)));
    if (IsTrue(keep)) {
      MORVIX_TRY(ctx.Run->Charge(1));
      out.push_back(list[i]);
    }
  }
  return Value(std::move(out));
}

Result<Value> Pipeline(const EvalContext& ctx, const PipelineExpression& e) {
  NodeList left = ToNodeList(MORVIX_TRY(Evaluate(ctx, *e.Left)));
  NodeList out;
  for (const NodePtr& node : left) {
    Value right = MORVIX_TRY(Evaluate(ctx.With(node), *e.Right));
    MORVIX_TRY(AppendNodes(*ctx.Run, std::move(right), out));
  }
  return Value(std::move(out));
}

}  // namespace

Result<Value> Evaluate(const EvalContext& ctx, const Expression& expr) {
  switch (expr.Kind()) {
    case ExpressionKind::kLiteral:
      return LiteralValueOf(static_cast<const Literal&>(expr));
    case ExpressionKind::kVariableReference: {
      const auto& var = static_cast<const VariableReference&>(expr);
      if (ctx.Variables != nullptr) {
        auto it = ctx.Variables->find(var.Name);
        if (it != ctx.Variables->end()) return it->second;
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

PreparedExpression::PreparedExpression(const Expression& expr,
                                       const Evaluation& run)
    : expr_(expr) {
  if (expr.Kind() != ExpressionKind::kFunctionCall) return;
  const auto& call = static_cast<const FunctionCall&>(expr);
  if (!IsCallableFunction(call.Name)) return;
  const Function* fn = run.FindFunction(call.Name);
  if (fn == nullptr) return;
  std::vector<Value> arguments;
  arguments.reserve(call.Arguments.size());
  for (const ExpressionPtr& a : call.Arguments) {
    if (!a || a->Kind() != ExpressionKind::kLiteral) return;
    arguments.push_back(LiteralValueOf(static_cast<const Literal&>(*a)));
  }
  function_ = fn;
  arguments_ = std::move(arguments);
}

Result<Value> PreparedExpression::Evaluate(const EvalContext& ctx) const {
  if (function_ == nullptr) return selector::Evaluate(ctx, expr_);
  return (*function_)(ctx, arguments_);
}

Result<NodeList> Union(Evaluation& run, Value left, Value right) {
  NodeList out;
  IdMap<bool> seen;
  auto add = [&](NodeList list) -> Status {
    for (NodePtr& n : list) {
      if (seen.Insert(n->GetID(), true).second) {
        MORVIX_TRY(run.Charge(1));
        out.push_back(std::move(n));
      }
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
  IdMap<bool> in_right(r.size());
  for (const NodePtr& n : r) in_right.Insert(n->GetID(), true);
  NodeList out;
  IdMap<bool> seen;
  for (NodePtr& n : l) {
    const uint64_t id = n->GetID();
    if (in_right.Contains(id) && seen.Insert(id, true).second) {
      MORVIX_TRY(run.Charge(1));
      out.push_back(std::move(n));
    }
  }
  return out;
}

}  // namespace morvix::selector

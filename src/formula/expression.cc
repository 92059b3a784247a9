#include "formula/expression.h"

#include <algorithm>

namespace morvix::formula {
namespace {

int MaxDepth(const std::vector<ExpressionPtr>& nodes) {
  int d = 0;
  for (const ExpressionPtr& n : nodes) d = std::max(d, n->Depth());
  return d;
}

}  // namespace

Result<Value> ApplyBinary(std::string_view op, const Value& left,
                          const Value& right) {
  Result<bool> cmp;
  if (op == "+") return Add(left, right);
  if (op == "-") return Subtract(left, right);
  if (op == "*") return Multiply(left, right);
  if (op == "/") return Divide(left, right);
  if (op == "=" || op == "==") return Value::Bool(Equals(left, right));
  if (op == "!=") return Value::Bool(!Equals(left, right));
  if (op == "<") {
    cmp = LessThan(left, right);
  } else if (op == ">") {
    cmp = GreaterThan(left, right);
  } else if (op == "<=") {
    cmp = LessOrEqual(left, right);
  } else if (op == ">=") {
    cmp = GreaterOrEqual(left, right);
  } else {
    return Fail(Errorf("unknown operator: {}", op));
  }
  if (!cmp) return Fail(cmp.error());
  return Value::Bool(*cmp);
}

Result<Value> ApplyUnary(std::string_view op, const Value& operand) {
  if (op == "!" || op == "not") return Value::Bool(!ToBool(operand));
  if (op == "-") return Negate(operand);
  return Fail(Errorf("unknown unary operator: {}", op));
}

Result<Value> LiteralExpression::Evaluate(const EvaluationContext&) const {
  return value_;
}

std::string LiteralExpression::String() const { return value_.String(); }

BinaryExpression::BinaryExpression(ExpressionPtr left, std::string op,
                                   ExpressionPtr right)
    : Expression(std::max(left->Depth(), right->Depth()) + 1),
      left_(std::move(left)),
      op_(std::move(op)),
      right_(std::move(right)) {}

Result<Value> BinaryExpression::Evaluate(const EvaluationContext& ctx) const {
  Value left = MORVIX_TRY(left_->Evaluate(ctx));
  if (op_ == "&&" || op_ == "and") {
    if (!ToBool(left)) return Value::Bool(false);
    Value right = MORVIX_TRY(right_->Evaluate(ctx));
    return Value::Bool(ToBool(right));
  }
  if (op_ == "||" || op_ == "or") {
    if (ToBool(left)) return Value::Bool(true);
    Value right = MORVIX_TRY(right_->Evaluate(ctx));
    return Value::Bool(ToBool(right));
  }
  Value right = MORVIX_TRY(right_->Evaluate(ctx));
  return ApplyBinary(op_, left, right);
}

std::string BinaryExpression::String() const {
  return "(" + left_->String() + " " + op_ + " " + right_->String() + ")";
}

Result<Value> UnaryExpression::Evaluate(const EvaluationContext& ctx) const {
  Value v = MORVIX_TRY(right_->Evaluate(ctx));
  return ApplyUnary(op_, v);
}

std::string UnaryExpression::String() const { return op_ + right_->String(); }

FunctionCallExpression::FunctionCallExpression(std::string name,
                                               std::vector<ExpressionPtr> args)
    : Expression(MaxDepth(args) + 1),
      name_(std::move(name)),
      args_(std::move(args)) {}

Result<Value> FunctionCallExpression::Evaluate(
    const EvaluationContext& ctx) const {
  std::vector<Value> values;
  values.reserve(args_.size());
  for (size_t i = 0; i < args_.size(); ++i) {
    Result<Value> v = args_[i]->Evaluate(ctx);
    if (!v) {
      return Fail(Error::WithText(
          fmt::format("error evaluating argument {}: {}", i, v.error().Text()),
          v.error()));
    }
    values.push_back(*std::move(v));
  }
  const Function* fn = ctx.function_registry == nullptr
                           ? nullptr
                           : ctx.function_registry->GetFunction(name_);
  if (fn == nullptr) return Fail(Errorf("unknown function: {}", name_));
  return (*fn)(ctx, values);
}

Result<Value> AttributeReferenceExpression::Evaluate(
    const EvaluationContext&) const {
  return Fail(
      Errorf("attribute resolution requires the formula service's context: {}",
             path_));
}

ArrayExpression::ArrayExpression(std::vector<ExpressionPtr> elements)
    : Expression(MaxDepth(elements) + 1), elements_(std::move(elements)) {}

Result<Value> ArrayExpression::Evaluate(const EvaluationContext& ctx) const {
  List values;
  values.reserve(elements_.size());
  for (const ExpressionPtr& e : elements_) {
    values.push_back(MORVIX_TRY(e->Evaluate(ctx)));
  }
  return Value::MakeList(std::move(values));
}

ArrayAccessExpression::ArrayAccessExpression(ExpressionPtr array,
                                             ExpressionPtr index)
    : Expression(std::max(array->Depth(), index->Depth()) + 1),
      array_(std::move(array)),
      index_(std::move(index)) {}

Result<Value> ArrayAccessExpression::Evaluate(
    const EvaluationContext& ctx) const {
  Value array = MORVIX_TRY(array_->Evaluate(ctx));
  Value index = MORVIX_TRY(index_->Evaluate(ctx));
  return AccessArray(array, index);
}

std::string ArrayAccessExpression::String() const {
  return array_->String() + "[" + index_->String() + "]";
}

Result<Value> AttributePropertyExpression::Evaluate(
    const EvaluationContext& ctx) const {
  if (ctx.current_attribute == nullptr) return Value();
  return AccessProperty(ctx.current_attribute, property_);
}

}  // namespace morvix::formula

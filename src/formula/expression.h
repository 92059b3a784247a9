// The expression tree of a parsed formula and its evaluation. Trees are
// immutable once built and are shared between evaluations and threads.
#ifndef MORVIX_FORMULA_EXPRESSION_H_
#define MORVIX_FORMULA_EXPRESSION_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "formula/data_view.h"
#include "formula/operations.h"
#include "formula/value.h"

namespace morvix::formula {

class FunctionRegistry;

// What one evaluation carries; created by the caller and only read.
struct EvaluationContext {
  // The data object whose formula is evaluated (read by `confidence`).
  const DataObjectView* data_object = nullptr;
  std::map<std::string, Value> variables;
  const FunctionRegistry* function_registry = nullptr;
  // The attribute whose data features "@name" reads; none when null.
  const AttributeView* current_attribute = nullptr;
  // Clock and zone for relative date phrases.
  DateReference date_reference;
};

using Function = std::function<Result<Value>(const EvaluationContext&,
                                             const std::vector<Value>&)>;

// The key under which registries keep a function: its name in ASCII lower
// case, so that SUM, Sum and sum name one function.
std::string FunctionKey(std::string_view name);

class FunctionRegistry {
 public:
  virtual ~FunctionRegistry() = default;
  // The function registered under `name` (any letter case), or null.
  virtual const Function* GetFunction(std::string_view name) const = 0;
  virtual void RegisterFunction(std::string_view name, Function fn) = 0;
};

enum class ExpressionKind {
  kLiteral,
  kBinary,
  kUnary,
  kFunctionCall,
  kAttributeReference,
  kArray,
  kArrayAccess,
  kAttributeProperty,
};

class Expression;
using ExpressionPtr = std::shared_ptr<const Expression>;

class Expression {
 public:
  virtual ~Expression() = default;
  virtual ExpressionKind Kind() const = 0;
  virtual Result<Value> Evaluate(const EvaluationContext& ctx) const = 0;
  // A diagnostic text, never parsed back: "(1 + (2 * 3))", "f(...)".
  virtual std::string String() const = 0;
  // Levels of nesting from this node down to its deepest leaf. The left
  // operand of a binary operator stays on its operator's level, so that a
  // chain such as 1 + 2 + 3 + ... is flat however long it is: evaluating,
  // printing and freeing a chain loop over it instead of recursing.
  int Depth() const { return depth_; }

 protected:
  explicit Expression(int depth) : depth_(depth) {}

 private:
  int depth_;
};

class LiteralExpression final : public Expression {
 public:
  explicit LiteralExpression(Value value);
  ExpressionKind Kind() const override { return ExpressionKind::kLiteral; }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override;
  const Value& GetValue() const { return value_; }
  // The value's decimal reading, taken once when the literal is built, so
  // that operators do not read the same number again at every evaluation.
  const std::optional<Decimal>& Reading() const { return reading_; }

 private:
  Value value_;
  std::optional<Decimal> reading_;
};

class BinaryExpression final : public Expression {
 public:
  BinaryExpression(ExpressionPtr left, std::string op, ExpressionPtr right);
  // Frees a chain leaning left in a loop, whatever its length.
  ~BinaryExpression() override;
  ExpressionKind Kind() const override { return ExpressionKind::kBinary; }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  // Evaluate for operators that take this node as an operand: when the
  // last operator is +, -, *, or / the result is left a bare decimal in
  // `number` (and true is returned), otherwise it is put in `value`.
  Result<bool> EvaluateInto(const EvaluationContext& ctx, Value& value,
                            Decimal& number) const;
  std::string String() const override;
  const ExpressionPtr& Left() const { return left_; }
  const std::string& Operator() const { return op_; }
  const ExpressionPtr& Right() const { return right_; }

 private:
  // This operator applied to the value of everything left of it.
  Result<Value> Apply(const EvaluationContext& ctx, const Operand& left) const;
  // The same for +, -, * and /, leaving the result a bare decimal.
  Result<Decimal> ApplyArithmetic(const EvaluationContext& ctx,
                                  const Operand& left) const;

  ExpressionPtr left_;
  std::string op_;
  BinaryOp code_;
  ExpressionPtr right_;
};

class UnaryExpression final : public Expression {
 public:
  UnaryExpression(std::string op, ExpressionPtr right);
  ExpressionKind Kind() const override { return ExpressionKind::kUnary; }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override;
  const std::string& Operator() const { return op_; }
  const ExpressionPtr& Right() const { return right_; }

 private:
  enum class Code { kNot, kNegate, kUnknown };
  std::string op_;
  Code code_;
  ExpressionPtr right_;
};

class FunctionCallExpression final : public Expression {
 public:
  FunctionCallExpression(std::string name, std::vector<ExpressionPtr> args);
  ExpressionKind Kind() const override { return ExpressionKind::kFunctionCall; }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override { return name_ + "(...)"; }
  const std::string& Name() const { return name_; }
  const std::vector<ExpressionPtr>& Arguments() const { return args_; }

 private:
  std::string name_;
  std::string key_;  // FunctionKey(name_)
  std::vector<ExpressionPtr> args_;
};

class AttributeReferenceExpression final : public Expression {
 public:
  explicit AttributeReferenceExpression(std::string path)
      : Expression(1), path_(std::move(path)) {}
  ExpressionKind Kind() const override {
    return ExpressionKind::kAttributeReference;
  }
  // Always fails: references get their values from the formula service.
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override { return "{" + path_ + "}"; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class ArrayExpression final : public Expression {
 public:
  explicit ArrayExpression(std::vector<ExpressionPtr> elements);
  ExpressionKind Kind() const override { return ExpressionKind::kArray; }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override { return "[...]"; }
  const std::vector<ExpressionPtr>& Elements() const { return elements_; }

 private:
  std::vector<ExpressionPtr> elements_;
};

class ArrayAccessExpression final : public Expression {
 public:
  ArrayAccessExpression(ExpressionPtr array, ExpressionPtr index);
  ExpressionKind Kind() const override { return ExpressionKind::kArrayAccess; }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override;
  const ExpressionPtr& Array() const { return array_; }
  const ExpressionPtr& Index() const { return index_; }

 private:
  ExpressionPtr array_;
  ExpressionPtr index_;
};

class AttributePropertyExpression final : public Expression {
 public:
  explicit AttributePropertyExpression(std::string property)
      : Expression(1), property_(std::move(property)) {}
  ExpressionKind Kind() const override {
    return ExpressionKind::kAttributeProperty;
  }
  Result<Value> Evaluate(const EvaluationContext& ctx) const override;
  std::string String() const override { return "@" + property_; }
  const std::string& Property() const { return property_; }

 private:
  std::string property_;
};

// Applies a binary operator other than "&&"/"||" to two evaluated values;
// fails with "unknown operator: <op>" for an operator it does not know.
Result<Value> ApplyBinary(std::string_view op, const Value& left,
                          const Value& right);
// Applies "!" (or "not") or "-"; fails with "unknown unary operator: <op>".
Result<Value> ApplyUnary(std::string_view op, const Value& operand);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_EXPRESSION_H_

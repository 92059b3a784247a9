/*
 * Evaluates and prints the expression tree of a formula. Each node evaluates its operands against
 * the same EvaluationContext and gives a value or passes on the first error it meets. Chains of
 * binary operators lean to the left and are handled in loops, in evaluation, printing and
 * destruction alike, so a long sum does not deepen the call stack. Along such a chain arithmetic
 * results travel as bare decimals and are wrapped in a Value only where one is asked for.
 * Constructors derive a node's depth from its operands, so these must not be null.
 */
#include "formula/expression.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvix::formula {
namespace {

// Gives 0 for no nodes, so a call without arguments or an empty array has depth 1.
int MaxDepth(const std::vector<ExpressionPtr>& nodes) {
  int d = 0;
  for (const ExpressionPtr& n : nodes) d = std::max(d, n->Depth());
  return d;
}

// The cast relies on the kind alone, so no other class may report kLiteral.
const LiteralExpression* AsLiteral(const Expression& e) {
  return e.Kind() == ExpressionKind::kLiteral
             ? static_cast<const LiteralExpression*>(&e)
             : nullptr;
}

// The binary operators down the left side of a node, from the node itself
// to the innermost one: the operators of one chain, which evaluation and
// printing go through in a loop.
class LeftSpine {
 public:
  // Keeps plain pointers into the tree, which must outlive this object. For (a - b) - c, index 0
  // is the outer minus, index 1 the inner one, and the leftmost operand is a.
  explicit LeftSpine(const BinaryExpression* top) {
    const Expression* e = top;
    while (e->Kind() == ExpressionKind::kBinary) {
      const auto* node = static_cast<const BinaryExpression*>(e);
      // Chains of up to 16 operators fit in the array and need no heap allocation.
      if (size_ < kInline) {
        inline_[size_] = node;
      } else {
        more_.push_back(node);
      }
      ++size_;
      e = node->Left().get();
    }
    leftmost_ = e;
  }

  size_t size() const { return size_; }
  // 0 is the top.
  const BinaryExpression& operator[](size_t i) const {
    return *(i < kInline ? inline_[i] : more_[i - kInline]);
  }
  const Expression& Leftmost() const { return *leftmost_; }

 private:
  static constexpr size_t kInline = 16;
  // Left uninitialised: only the slots below size_ hold pointers, so an index must be checked
  // against size() first.
  std::array<const BinaryExpression*, kInline> inline_;
  std::vector<const BinaryExpression*> more_;
  size_t size_ = 0;
  const Expression* leftmost_ = nullptr;
};

// Calls `fn` with the operand that `e` gives: a literal's value with the
// reading it keeps, or the value evaluated now.
template <typename F>
auto WithOperand(const Expression& e, const EvaluationContext& ctx, F&& fn)
    -> decltype(fn(std::declval<const Operand&>())) {
  // Calls `fn` from here instead of returning the operand, so that the locals an operand is built
  // from outlive it. A literal brings the reading made in its constructor and is not converted
  // again at each evaluation.
  if (const LiteralExpression* literal = AsLiteral(e)) {
    return fn(Operand(literal->GetValue(), literal->Reading()));
  }
  // A nested operation hands over its decimal directly: in a * (b + c) the sum reaches the
  // multiplication without becoming a Value in between.
  if (e.Kind() == ExpressionKind::kBinary) {
    Value value;
    Decimal number;
    Result<bool> is_number =
        static_cast<const BinaryExpression&>(e).EvaluateInto(ctx, value,
                                                             number);
    if (!is_number) return Fail(std::move(is_number).error());
    return *is_number ? fn(Operand(number)) : fn(Operand(value));
  }
  Result<Value> value = e.Evaluate(ctx);
  if (!value) return Fail(std::move(value).error());
  return fn(Operand(*value));
}

Result<Value> UnknownOperator(std::string_view op) {
  return Fail(Errorf("unknown operator: {}", op));
}

}  // namespace

// Lowers ASCII letters only and leaves other bytes alone, so the key does not depend on a locale:
// "SumIfs" gives "sumifs".
std::string FunctionKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

Result<Value> ApplyBinary(std::string_view op, const Value& left,
                          const Value& right) {
  BinaryOp code = BinaryOpFromText(op);
  // "And" and "or" are refused because both values are already computed here;
  // BinaryExpression::Apply handles them, as it can leave the right side unevaluated.
  if (code == BinaryOp::kAnd || code == BinaryOp::kOr ||
      code == BinaryOp::kUnknown) {
    return UnknownOperator(op);
  }
  return ApplyBinary(code, Operand(left), Operand(right));
}

Result<Value> ApplyUnary(std::string_view op, const Value& operand) {
  // The spellings accepted here must stay in step with those in UnaryExpression's constructor.
  if (op == "!" || op == "not") return Value::Bool(!ToBool(operand));
  if (op == "-") return Negate(operand);
  return Fail(Errorf("unknown unary operator: {}", op));
}

// reading_ is computed from value_, so value_ must be declared before it in the class.
LiteralExpression::LiteralExpression(Value value)
    : Expression(1),
      value_(std::move(value)),
      reading_(ToDecimalValue(value_)) {}

Result<Value> LiteralExpression::Evaluate(const EvaluationContext&) const {
  return value_;
}

std::string LiteralExpression::String() const { return value_.String(); }

// The left operand adds no level, because chains are looped over, while the right one does,
// because it is evaluated recursively. With leaves of depth 1, a + b + c + d has depth 2 but a +
// (b + (c + d)) has depth 4. The depths are read before the members take over the pointers, since
// the base is initialised first.
BinaryExpression::BinaryExpression(ExpressionPtr left, std::string op,
                                   ExpressionPtr right)
    : Expression(std::max(left->Depth(), right->Depth() + 1)),
      left_(std::move(left)),
      op_(std::move(op)),
      code_(BinaryOpFromText(op_)),
      right_(std::move(right)) {}

BinaryExpression::~BinaryExpression() {
  // Unlinks the left operands that this chain alone holds one at a time;
  // each is freed with an empty left side, so nothing recurses.
  ExpressionPtr next = std::move(left_);
  // A node with another holder ends the walk: its left side is still in use there.
  while (next != nullptr && next.use_count() == 1 &&
         next->Kind() == ExpressionKind::kBinary) {
    // Nodes are made mutable and only handed out as const: with no other
    // holder, taking the left side away is safe.
    auto& node = const_cast<BinaryExpression&>(
        static_cast<const BinaryExpression&>(*next));
    // Assigning `next` frees the node that `node` refers to, so its left side is taken out
    // beforehand.
    ExpressionPtr further = std::move(node.left_);
    next = std::move(further);
  }
}

Result<Value> BinaryExpression::Evaluate(const EvaluationContext& ctx) const {
  Value value;
  Decimal number;
  if (MORVIX_TRY(EvaluateInto(ctx, value, number))) {
    return Value::Dec(std::move(number));
  }
  return value;
}

// Returns true when the result is in `number` and false when it is in `value`; the other one may
// hold a leftover from an earlier step and must not be read. For 1 + 2 > 2, the plus leaves 3 in
// `number`, then the comparison puts its outcome in `value` and the return is false.
Result<bool> BinaryExpression::EvaluateInto(const EvaluationContext& ctx,
                                            Value& value,
                                            Decimal& number) const {
  LeftSpine spine(this);
  // What stands left of the next operator: the leftmost literal, a value,
  // or the bare decimal that arithmetic left.
  const LiteralExpression* literal = AsLiteral(spine.Leftmost());
  bool is_number = false;
  // The leftmost operand is never a binary node, so this call does not recurse down the chain.
  if (literal == nullptr) value = MORVIX_TRY(spine.Leftmost().Evaluate(ctx));
  // Runs from the innermost operator, at the highest index, out to the top.
  for (size_t i = spine.size(); i-- > 0;) {
    const BinaryExpression& node = spine[i];
    const Operand left = is_number ? Operand(number)
                         : literal != nullptr
                             ? Operand(literal->GetValue(), literal->Reading())
                             : Operand(value);
    if (IsArithmetic(node.code_)) {
      // `left` is built from `number` or `value`, so the result goes into a local first and
      // overwrites them only after the operator is done.
      Decimal next = MORVIX_TRY(node.ApplyArithmetic(ctx, left));
      number = std::move(next);
      is_number = true;
    } else {
      Value next = MORVIX_TRY(node.Apply(ctx, left));
      value = std::move(next);
      is_number = false;
    }
    // The literal stands left of the innermost operator only; from here on the left side is the
    // previous result.
    literal = nullptr;
  }
  return is_number;
}

Result<Value> BinaryExpression::Apply(const EvaluationContext& ctx,
                                      const Operand& left) const {
  if (code_ == BinaryOp::kAnd || code_ == BinaryOp::kOr) {
    // When the left side settles the outcome, the right one is not evaluated and its errors do not
    // show. The result is a boolean in either case, not one of the operands.
    const bool truth = ToBool(left.Get());
    if (code_ == BinaryOp::kAnd && !truth) return Value::Bool(false);
    if (code_ == BinaryOp::kOr && truth) return Value::Bool(true);
    Value right = MORVIX_TRY(right_->Evaluate(ctx));
    return Value::Bool(ToBool(right));
  }
  return WithOperand(*right_, ctx, [&](const Operand& right) -> Result<Value> {
    // Tested once the right side is evaluated, so an error in that operand is reported ahead of
    // the unknown operator.
    if (code_ == BinaryOp::kUnknown) {
      return UnknownOperator(op_);
    }
    return ApplyBinary(code_, left, right);
  });
}

// EvaluateInto calls this only after IsArithmetic has accepted code_.
Result<Decimal> BinaryExpression::ApplyArithmetic(const EvaluationContext& ctx,
                                                  const Operand& left) const {
  return WithOperand(*right_, ctx, [&](const Operand& right) {
    return Calculate(code_, left, right);
  });
}

std::string BinaryExpression::String() const {
  LeftSpine spine(this);
  // Each operator opens one parenthesis and all of them open at the front, so they can be written
  // at once: a - b - c prints as "((a - b) - c)".
  std::string out(spine.size(), '(');
  out += spine.Leftmost().String();
  for (size_t i = spine.size(); i-- > 0;) {
    out += ' ';
    out += spine[i].op_;
    out += ' ';
    out += spine[i].right_->String();
    out += ')';
  }
  return out;
}

// An unknown operator is accepted here and fails only on evaluation, after its operand has been
// evaluated.
UnaryExpression::UnaryExpression(std::string op, ExpressionPtr right)
    : Expression(right->Depth() + 1),
      op_(std::move(op)),
      code_(op_ == "!" || op_ == "not" ? Code::kNot
            : op_ == "-"               ? Code::kNegate
                                       : Code::kUnknown),
      right_(std::move(right)) {}

Result<Value> UnaryExpression::Evaluate(const EvaluationContext& ctx) const {
  return WithOperand(*right_, ctx,
                     [&](const Operand& operand) -> Result<Value> {
                       switch (code_) {
                         case Code::kNot:
                           return Value::Bool(!ToBool(operand.Get()));
                         case Code::kNegate:
                           return Negate(operand);
                         case Code::kUnknown:
                           break;
                       }
                       return Fail(Errorf("unknown unary operator: {}", op_));
                     });
}

std::string UnaryExpression::String() const { return op_ + right_->String(); }

// name_ keeps the spelling given, for messages, while key_ is the form used for lookup. MaxDepth
// must run before args is moved from, which holds because the base is initialised first.
FunctionCallExpression::FunctionCallExpression(std::string name,
                                               std::vector<ExpressionPtr> args)
    : Expression(MaxDepth(args) + 1),
      name_(std::move(name)),
      key_(FunctionKey(name_)),
      args_(std::move(args)) {}

Result<Value> FunctionCallExpression::Evaluate(
    const EvaluationContext& ctx) const {
  std::vector<Value> values;
  values.reserve(args_.size());
  // Arguments are evaluated before the function is looked up, so a failing argument hides an
  // unknown name. The index in the message counts from 0: the second argument is "argument 1".
  for (size_t i = 0; i < args_.size(); ++i) {
    Result<Value> v = args_[i]->Evaluate(ctx);
    if (!v) {
      return Fail(Error::WithText(
          fmt::format("error evaluating argument {}: {}", i, v.error().Text()),
          v.error()));
    }
    values.push_back(*std::move(v));
  }
  // A context without a registry is treated like a name that is not registered.
  const Function* fn = ctx.function_registry == nullptr
                           ? nullptr
                           : ctx.function_registry->GetFunction(key_);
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
    // The first failing element ends the evaluation; its error is passed on without an index,
    // unlike in a function call.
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
  // The array is evaluated before the index, so its error is the one reported if both fail.
  Value array = MORVIX_TRY(array_->Evaluate(ctx));
  Value index = MORVIX_TRY(index_->Evaluate(ctx));
  return AccessArray(array, index);
}

std::string ArrayAccessExpression::String() const {
  return array_->String() + "[" + index_->String() + "]";
}

Result<Value> AttributePropertyExpression::Evaluate(
    const EvaluationContext& ctx) const {
  // Outside an attribute the result is a default Value rather than an error, so the surrounding
  // formula goes on.
  if (ctx.current_attribute == nullptr) return Value();
  return AccessProperty(ctx.current_attribute, property_);
}

}  // namespace morvix::formula

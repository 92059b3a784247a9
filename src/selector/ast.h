// The syntax tree of a parsed selector: twelve node kinds named after the
// path-language constructs they stand for, and a visitor over them. Trees
// are immutable once built and are shared between runs, plans and threads.
#ifndef MORVIX_SELECTOR_AST_H_
#define MORVIX_SELECTOR_AST_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvix::selector {

enum class ExpressionKind {
  kAbsolutePath,
  kAbbreviatedStep,
  kBinaryExpression,
  kFunctionCall,
  kLiteral,
  kNameTest,
  kPipelineExpression,
  kPositionalExpression,
  kPredicatedExpression,
  kStep,
  kUnaryExpression,
  kVariableReference,
};

// "AbsolutePath", "Step", ...
std::string_view ExpressionKindName(ExpressionKind kind);

class ExpressionVisitor;
struct BuiltinFunction;

class Expression {
 public:
  virtual ~Expression() = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  ExpressionKind Kind() const { return kind_; }
  // How deep the walks over the tree recurse from this node, itself
  // included. A chain nested to the left through nodes of one kind (the
  // terms of a union, the steps of a path, the predicates of a filter
  // expression, the operands of a pipeline) counts once: the walks follow
  // it in a loop (see LeftChain).
  int Nesting() const { return nesting_; }
  // Whether the value is the same in every context of one selection: it
  // reads neither the context node, nor its position, nor the list's size
  // (literals, variables, absolute paths, and operators and the functions
  // count(), true() and false() over such values).
  bool ContextFree() const { return context_free_; }
  // A context-free node that its parent evaluates in many contexts (per
  // node of a list, or as an operand of a context-dependent expression):
  // its value is computed once per selection and kept.
  bool Reused() const { return reused_; }

  virtual void Accept(ExpressionVisitor& visitor) const = 0;

 protected:
  explicit Expression(ExpressionKind kind) : kind_(kind) {}
  // Sets the nesting from the children (null children count as nothing);
  // `chain` is the child that continues a left chain of this node's kind,
  // when there is one.
  void SetNesting(std::initializer_list<const Expression*> children,
                  const Expression* chain = nullptr);
  void SetNesting(
      const std::vector<std::shared_ptr<const Expression>>& children,
      const Expression* extra);
  void SetContextFree(bool context_free) { context_free_ = context_free; }
  // Marks `child` as reused when it is context-free, costs more than a
  // look-up to evaluate, and is evaluated in many contexts: always when
  // `per_node`, else when this node depends on the context. Called by the
  // constructors, after SetContextFree.
  void MarkReused(const Expression* child, bool per_node = false) const;
  // Releases a child without recursing along left chains, so that a tree of
  // any length is destroyed in bounded stack depth.
  static void ReleaseChain(const std::shared_ptr<const Expression>& child);

 private:
  ExpressionKind kind_;
  int nesting_ = 1;
  bool context_free_ = false;
  // Set once by the parent's constructor, before the tree is shared.
  mutable bool reused_ = false;
};

using ExpressionPtr = std::shared_ptr<const Expression>;

// The axis of a step: one of XPath's thirteen, which the parser reads when
// written with "::" (and "@" for the attribute axis). The language names
// nine of them (IsValid); the evaluator follows child, self, parent,
// descendant and descendant-or-self, and refuses the others.
enum class Axis : uint8_t {
  kChild,
  kSelf,
  kParent,
  kAncestor,
  kAttribute,
  kDescendant,
  kDescendantOrSelf,
  kFollowingSibling,
  kPrecedingSibling,
  kAncestorOrSelf,
  kFollowing,
  kNamespace,
  kPreceding,
};

// "child", "descendant-or-self", ...
std::string_view AxisName(Axis axis);
// The axis named exactly `text`, or nothing.
std::optional<Axis> AxisNamed(std::string_view text);
// True for the nine axes the language names (the Axis text's IsValid):
// child, self, parent, ancestor, attribute, descendant, descendant-or-self,
// following-sibling and preceding-sibling.
bool IsValid(Axis axis);

// "/" or "//" at the start of a path; `Path` is null for "/" alone.
class AbsolutePath final : public Expression {
 public:
  AbsolutePath(std::string op, ExpressionPtr path);
  void Accept(ExpressionVisitor& visitor) const override;

  const std::string Operator;
  const ExpressionPtr Path;
};

// "." or "..".
class AbbreviatedStep final : public Expression {
 public:
  explicit AbbreviatedStep(std::string value);
  void Accept(ExpressionVisitor& visitor) const override;

  const std::string Value;
};

// Two operands and one of "or", "and", "=", "!=", "<", "<=", ">", ">=", "+",
// "-", "|", "intersect", "/" and "//".
class BinaryExpression final : public Expression {
 public:
  BinaryExpression(ExpressionPtr left, std::string op, ExpressionPtr right);
  ~BinaryExpression() override;
  void Accept(ExpressionVisitor& visitor) const override;

  const ExpressionPtr Left;
  const std::string Operator;
  const ExpressionPtr Right;
};

class FunctionCall final : public Expression {
 public:
  FunctionCall(std::string prefix, std::string name,
               std::vector<ExpressionPtr> arguments);
  void Accept(ExpressionVisitor& visitor) const override;

  // The built-in function of that name, or null (see BuiltinFunctions).
  const BuiltinFunction* Builtin() const { return builtin_; }

  const std::string Prefix;  // always empty from parsing
  const std::string Name;    // as written, case kept
  const std::vector<ExpressionPtr> Arguments;

 private:
  const BuiltinFunction* builtin_;
};

// A text (without its quotes), an integer, a double or a boolean.
using LiteralValue = std::variant<std::string, int64_t, double, bool>;

class Literal final : public Expression {
 public:
  explicit Literal(LiteralValue value);
  void Accept(ExpressionVisitor& visitor) const override;

  const LiteralValue Value;
};

// A name test: `Name` is "*" for any name; `Prefix` is the part before a
// colon, empty when there is none.
class NameTest final : public Expression {
 public:
  NameTest(std::string prefix, std::string name);
  void Accept(ExpressionVisitor& visitor) const override;

  const std::string Prefix;
  const std::string Name;
};

// "stream" between two expressions.
class PipelineExpression final : public Expression {
 public:
  PipelineExpression(ExpressionPtr left, std::string op, ExpressionPtr right);
  ~PipelineExpression() override;
  void Accept(ExpressionVisitor& visitor) const override;

  const ExpressionPtr Left;
  const std::string Operator;
  const ExpressionPtr Right;
};

// Declared for completeness; parsing never produces it.
class PositionalExpression final : public Expression {
 public:
  PositionalExpression(ExpressionPtr expr, ExpressionPtr position);
  void Accept(ExpressionVisitor& visitor) const override;

  const ExpressionPtr Expr;
  const ExpressionPtr Position;
};

// A filter expression with one predicate; several predicates nest, the
// innermost node holding the first.
class PredicatedExpression final : public Expression {
 public:
  PredicatedExpression(ExpressionPtr expr, ExpressionPtr predicate);
  ~PredicatedExpression() override;
  void Accept(ExpressionVisitor& visitor) const override;

  const ExpressionPtr Expr;
  const ExpressionPtr Predicate;
};

class Step final : public Expression {
 public:
  Step(selector::Axis axis, ExpressionPtr node_test,
       std::vector<ExpressionPtr> predicates);
  void Accept(ExpressionVisitor& visitor) const override;

  const selector::Axis Axis;
  const ExpressionPtr NodeTest;  // a NameTest from parsing
  const std::vector<ExpressionPtr> Predicates;
};

// Unary "-".
class UnaryExpression final : public Expression {
 public:
  UnaryExpression(std::string op, ExpressionPtr right);
  void Accept(ExpressionVisitor& visitor) const override;

  const std::string Operator;
  const ExpressionPtr Right;
};

// "$name" or "$prefix:name"; only the local name is kept.
class VariableReference final : public Expression {
 public:
  explicit VariableReference(std::string name);
  void Accept(ExpressionVisitor& visitor) const override;

  const std::string Name;
};

class ExpressionVisitor {
 public:
  virtual ~ExpressionVisitor() = default;
  virtual void Visit(const AbsolutePath& node) = 0;
  virtual void Visit(const AbbreviatedStep& node) = 0;
  virtual void Visit(const BinaryExpression& node) = 0;
  virtual void Visit(const FunctionCall& node) = 0;
  virtual void Visit(const Literal& node) = 0;
  virtual void Visit(const NameTest& node) = 0;
  virtual void Visit(const PipelineExpression& node) = 0;
  virtual void Visit(const PositionalExpression& node) = 0;
  virtual void Visit(const PredicatedExpression& node) = 0;
  virtual void Visit(const Step& node) = 0;
  virtual void Visit(const UnaryExpression& node) = 0;
  virtual void Visit(const VariableReference& node) = 0;
};

// A one-line form of a tree for tests and diagnostics, e.g.
// "Binary(Step(child, a), /, Step(child, b))".
std::string DebugString(const Expression* node);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_AST_H_

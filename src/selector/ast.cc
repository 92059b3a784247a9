/*
 * Builds the nodes of a selector's syntax tree, settles at construction what evaluation needs to
 * know about them, and releases and prints them. A parent receives finished children, so nesting,
 * context freedom and reuse marks are worked out from the bottom up with no later pass. A
 * constructor must set context freedom before it marks children, because marking reads the
 * parent's flag. Long left chains count as one nesting level, and their destructors hand the left
 * child to a per-thread queue.
 */
#include "selector/ast.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "selector/functions.h"

namespace morvix::selector {

std::string_view ExpressionKindName(ExpressionKind kind) {
  switch (kind) {
    case ExpressionKind::kAbsolutePath:
      return "AbsolutePath";
    case ExpressionKind::kAbbreviatedStep:
      return "AbbreviatedStep";
    case ExpressionKind::kBinaryExpression:
      return "BinaryExpression";
    case ExpressionKind::kFunctionCall:
      return "FunctionCall";
    case ExpressionKind::kLiteral:
      return "Literal";
    case ExpressionKind::kNameTest:
      return "NameTest";
    case ExpressionKind::kPipelineExpression:
      return "PipelineExpression";
    case ExpressionKind::kPositionalExpression:
      return "PositionalExpression";
    case ExpressionKind::kPredicatedExpression:
      return "PredicatedExpression";
    case ExpressionKind::kStep:
      return "Step";
    case ExpressionKind::kUnaryExpression:
      return "UnaryExpression";
    case ExpressionKind::kVariableReference:
      return "VariableReference";
  }
  return "Expression";
}

namespace {

// The children whose release is under way on this thread (see
// ReleaseChain), or null.
thread_local std::vector<ExpressionPtr>* releasing = nullptr;

// A null entry counts as context-dependent, while an empty list passes, so a call without
// arguments is judged by its function alone.
bool AllContextFree(const std::vector<ExpressionPtr>& nodes) {
  return std::all_of(nodes.begin(), nodes.end(), [](const ExpressionPtr& n) {
    return n && n->ContextFree();
  });
}

}  // namespace

// The chain child adds no level when it has this node's kind; operators are not compared. For
// a/b/c each step has nesting 2 (its name test is 1), the inner path gets 3, and the outer path
// stays at 3 because its left child is also a binary expression.
void Expression::SetNesting(std::initializer_list<const Expression*> children,
                            const Expression* chain) {
  int n = 1;
  for (const Expression* c : children) {
    if (c == nullptr) continue;
    n = std::max(
        n, c == chain && c->Kind() == kind_ ? c->Nesting() : c->Nesting() + 1);
  }
  nesting_ = n;
}

// Each non-null child adds a level here. A step without predicates gets 2 from its name test; with
// a predicate of nesting 2 it gets 3.
void Expression::SetNesting(const std::vector<ExpressionPtr>& children,
                            const Expression* extra) {
  int d = extra != nullptr ? extra->Nesting() : 0;
  for (const ExpressionPtr& c : children) {
    if (c) d = std::max(d, c->Nesting());
  }
  nesting_ = d + 1;
}

// The mark is never cleared. In a = count(/b) the comparison depends on the context but the call
// does not, so the call is marked. Were both sides context-free, neither would be marked here, as
// the whole comparison can then be marked by its own parent.
void Expression::MarkReused(const Expression* child, bool per_node) const {
  if (child == nullptr || !child->context_free_) return;
  if (child->kind_ == ExpressionKind::kLiteral ||
      child->kind_ == ExpressionKind::kVariableReference) {
    return;  // a look-up already
  }
  if (per_node || !context_free_) child->reused_ = true;
}

// The child is moved out before the parent's members are destroyed, so that destruction finds null
// and does not descend. A nested call, reached through the destructor of a queued node, only adds
// to the outermost call's queue.
void Expression::ReleaseChain(const ExpressionPtr& child) {
  // Called from a destructor, where the member is no longer const.
  auto& held = const_cast<ExpressionPtr&>(child);
  if (!held) return;
  if (releasing != nullptr) {
    releasing->push_back(std::move(held));
    return;
  }
  // The outermost release: children met while releasing are queued here
  // instead of being destroyed inside their parent's destructor.
  std::vector<ExpressionPtr> pending;
  pending.push_back(std::move(held));
  releasing = &pending;
  while (!pending.empty()) {
    // The pointer leaves the queue before it is reset, because the reset may run a destructor that
    // pushes to the same queue and reallocates it. If the node has another owner, only a reference
    // is dropped and the chain below stays intact.
    ExpressionPtr next = std::move(pending.back());
    pending.pop_back();
    next.reset();
  }
  // The queue is local to this call, so the thread's pointer must not outlive it.
  releasing = nullptr;
}

std::string_view AxisName(Axis axis) {
  switch (axis) {
    case Axis::kChild:
      return "child";
    case Axis::kSelf:
      return "self";
    case Axis::kParent:
      return "parent";
    case Axis::kAncestor:
      return "ancestor";
    case Axis::kAttribute:
      return "attribute";
    case Axis::kDescendant:
      return "descendant";
    case Axis::kDescendantOrSelf:
      return "descendant-or-self";
    case Axis::kFollowingSibling:
      return "following-sibling";
    case Axis::kPrecedingSibling:
      return "preceding-sibling";
    case Axis::kAncestorOrSelf:
      return "ancestor-or-self";
    case Axis::kFollowing:
      return "following";
    case Axis::kNamespace:
      return "namespace";
    case Axis::kPreceding:
      return "preceding";
  }
  return "";
}

// Compares against AxisName, so the spellings live in one place; an axis left out of this list
// could not be found by name. Case matters.
std::optional<Axis> AxisNamed(std::string_view text) {
  for (Axis axis :
       {Axis::kChild, Axis::kSelf, Axis::kParent, Axis::kAncestor,
        Axis::kAttribute, Axis::kDescendant, Axis::kDescendantOrSelf,
        Axis::kFollowingSibling, Axis::kPrecedingSibling,
        Axis::kAncestorOrSelf, Axis::kFollowing, Axis::kNamespace,
        Axis::kPreceding}) {
    if (AxisName(axis) == text) return axis;
  }
  return std::nullopt;
}

bool IsValid(Axis axis) {
  switch (axis) {
    case Axis::kChild:
    case Axis::kSelf:
    case Axis::kParent:
    case Axis::kAncestor:
    case Axis::kAttribute:
    case Axis::kDescendant:
    case Axis::kDescendantOrSelf:
    case Axis::kFollowingSibling:
    case Axis::kPrecedingSibling:
      return true;
    case Axis::kAncestorOrSelf:
    case Axis::kFollowing:
    case Axis::kNamespace:
    case Axis::kPreceding:
      return false;
  }
  return false;
}

// Context-free whatever the path holds. A null path leaves the nesting at 1 and marks nothing.
AbsolutePath::AbsolutePath(std::string op, ExpressionPtr path)
    : Expression(ExpressionKind::kAbsolutePath),
      Operator(std::move(op)),
      Path(std::move(path)) {
  SetNesting({Path.get()});
  SetContextFree(true);
  MarkReused(Path.get(), true);
}

AbbreviatedStep::AbbreviatedStep(std::string value)
    : Expression(ExpressionKind::kAbbreviatedStep), Value(std::move(value)) {}

BinaryExpression::BinaryExpression(ExpressionPtr left, std::string op,
                                   ExpressionPtr right)
    : Expression(ExpressionKind::kBinaryExpression),
      Left(std::move(left)),
      Operator(std::move(op)),
      Right(std::move(right)) {
  SetNesting({Left.get(), Right.get()}, Left.get());
  const bool path = Operator == "/" || Operator == "//";
  // The right side of a path is evaluated against the nodes of the left side, so the left alone
  // decides: $x/b is context-free though b is not. Other operators need both sides context-free.
  SetContextFree(Left && Left->ContextFree() &&
                 (path || (Right && Right->ContextFree())));
  MarkReused(Left.get());
  // Within a path this marks a context-free right side even when the path itself is context-free.
  MarkReused(Right.get(), path);
}

BinaryExpression::~BinaryExpression() { ReleaseChain(Left); }

// The lookup reads the Name member, as the parameter has been moved from by then; this relies on
// builtin_ being declared after Name. The prefix plays no part.
FunctionCall::FunctionCall(std::string prefix, std::string name,
                           std::vector<ExpressionPtr> arguments)
    : Expression(ExpressionKind::kFunctionCall),
      Prefix(std::move(prefix)),
      Name(std::move(name)),
      Arguments(std::move(arguments)),
      builtin_(FindBuiltinFunction(Name)) {
  SetNesting(Arguments, nullptr);
  // A function whose value depends on its arguments alone.
  SetContextFree(builtin_ != nullptr && builtin_->reads == Reads::kArguments &&
                 AllContextFree(Arguments));
  for (const ExpressionPtr& a : Arguments) MarkReused(a.get());
}

Literal::Literal(LiteralValue value)
    : Expression(ExpressionKind::kLiteral), Value(std::move(value)) {
  SetContextFree(true);
}

NameTest::NameTest(std::string prefix, std::string name)
    : Expression(ExpressionKind::kNameTest),
      Prefix(std::move(prefix)),
      Name(std::move(name)) {}

PipelineExpression::PipelineExpression(ExpressionPtr left, std::string op,
                                       ExpressionPtr right)
    : Expression(ExpressionKind::kPipelineExpression),
      Left(std::move(left)),
      Operator(std::move(op)),
      Right(std::move(right)) {
  SetNesting({Left.get(), Right.get()}, Left.get());
  // The right side does not count, as it is evaluated once per context the left side supplies.
  SetContextFree(Left && Left->ContextFree());
  MarkReused(Left.get());
  MarkReused(Right.get(), true);
}

PipelineExpression::~PipelineExpression() { ReleaseChain(Left); }

// Context freedom keeps its default of false, so context-free children are marked, except literals
// and variables.
PositionalExpression::PositionalExpression(ExpressionPtr expr,
                                           ExpressionPtr position)
    : Expression(ExpressionKind::kPositionalExpression),
      Expr(std::move(expr)),
      Position(std::move(position)) {
  SetNesting({Expr.get(), Position.get()});
  MarkReused(Expr.get());
  MarkReused(Position.get());
}

PredicatedExpression::PredicatedExpression(ExpressionPtr expr,
                                           ExpressionPtr predicate)
    : Expression(ExpressionKind::kPredicatedExpression),
      Expr(std::move(expr)),
      Predicate(std::move(predicate)) {
  SetNesting({Expr.get(), Predicate.get()}, Expr.get());
  // The predicate sees contexts made from the filtered list, so only the expression decides.
  SetContextFree(Expr && Expr->ContextFree());
  MarkReused(Expr.get());
  MarkReused(Predicate.get(), true);
}

// Several predicates nest through Expr, which makes it the chain to release.
PredicatedExpression::~PredicatedExpression() { ReleaseChain(Expr); }

// A step reads the context node, so it stays context-dependent. Predicates are tested per node,
// hence the unconditional marking.
Step::Step(selector::Axis axis, ExpressionPtr node_test,
           std::vector<ExpressionPtr> predicates)
    : Expression(ExpressionKind::kStep),
      Axis(std::move(axis)),
      NodeTest(std::move(node_test)),
      Predicates(std::move(predicates)) {
  SetNesting(Predicates, NodeTest.get());
  for (const ExpressionPtr& p : Predicates) MarkReused(p.get(), true);
}

// No chain child is passed, so each minus adds a level: two around $x give nesting 3.
UnaryExpression::UnaryExpression(std::string op, ExpressionPtr right)
    : Expression(ExpressionKind::kUnaryExpression),
      Operator(std::move(op)),
      Right(std::move(right)) {
  SetNesting({Right.get()});
  SetContextFree(Right && Right->ContextFree());
  MarkReused(Right.get());
}

VariableReference::VariableReference(std::string name)
    : Expression(ExpressionKind::kVariableReference), Name(std::move(name)) {
  SetContextFree(true);
}

// Each class needs its own override, because the Visit overload is chosen by the static type of
// *this.
void AbsolutePath::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void AbbreviatedStep::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void BinaryExpression::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void FunctionCall::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void Literal::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void NameTest::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void PipelineExpression::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void PositionalExpression::Accept(ExpressionVisitor& v) const {
  v.Visit(*this);
}
void PredicatedExpression::Accept(ExpressionVisitor& v) const {
  v.Visit(*this);
}
void Step::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void UnaryExpression::Accept(ExpressionVisitor& v) const { v.Visit(*this); }
void VariableReference::Accept(ExpressionVisitor& v) const { v.Visit(*this); }

namespace {

// Children go back through Print, which handles null and dispatches to the matching Visit. The
// path a/b prints as Binary(Step(child, Name(a)), /, Step(child, Name(b))).
class DebugPrinter final : public ExpressionVisitor {
 public:
  std::string out;

  void Print(const Expression* node) {
    if (node == nullptr) {
      out += "nil";
    } else {
      node->Accept(*this);
    }
  }

  void Visit(const AbsolutePath& n) override {
    out += "Abs(" + n.Operator;
    // A lone / prints as Abs(/), without nil.
    if (n.Path) {
      out += ", ";
      Print(n.Path.get());
    }
    out += ")";
  }
  void Visit(const AbbreviatedStep& n) override {
    out += "Abbrev(" + n.Value + ")";
  }
  void Visit(const BinaryExpression& n) override {
    out += "Binary(";
    Print(n.Left.get());
    out += ", " + n.Operator + ", ";
    Print(n.Right.get());
    out += ")";
  }
  void Visit(const FunctionCall& n) override {
    // The prefix is left out, so calls differing only in prefix print alike.
    out += "Call(" + n.Name;
    for (const ExpressionPtr& a : n.Arguments) {
      out += ", ";
      Print(a.get());
    }
    out += ")";
  }
  void Visit(const Literal& n) override {
    // The stored type picks the overload, so text '1' and int 1 stay distinct. Quotes inside a
    // text are not escaped.
    struct {
      std::string operator()(const std::string& s) { return "'" + s + "'"; }
      std::string operator()(int64_t i) { return fmt::format("int {}", i); }
      std::string operator()(double d) { return fmt::format("float {}", d); }
      std::string operator()(bool b) { return b ? "bool true" : "bool false"; }
    } text;
    out += "Lit(" + std::visit(text, n.Value) + ")";
  }
  void Visit(const NameTest& n) override {
    out += "Name(" + (n.Prefix.empty() ? "" : n.Prefix + ":") + n.Name + ")";
  }
  void Visit(const PipelineExpression& n) override {
    out += "Pipe(";
    Print(n.Left.get());
    out += ", ";
    Print(n.Right.get());
    out += ")";
  }
  void Visit(const PositionalExpression& n) override {
    out += "Positional(";
    Print(n.Expr.get());
    out += ", ";
    Print(n.Position.get());
    out += ")";
  }
  void Visit(const PredicatedExpression& n) override {
    out += "Filter(";
    Print(n.Expr.get());
    out += ", ";
    Print(n.Predicate.get());
    out += ")";
  }
  void Visit(const Step& n) override {
    out += "Step(" + std::string(AxisName(n.Axis)) + ", ";
    Print(n.NodeTest.get());
    for (const ExpressionPtr& p : n.Predicates) {
      out += ", [";
      Print(p.get());
      out += "]";
    }
    out += ")";
  }
  void Visit(const UnaryExpression& n) override {
    out += "Neg(";
    Print(n.Right.get());
    out += ")";
  }
  void Visit(const VariableReference& n) override {
    out += "Var(" + n.Name + ")";
  }
};

}  // namespace

std::string DebugString(const Expression* node) {
  DebugPrinter p;
  p.Print(node);
  return p.out;
}

}  // namespace morvix::selector

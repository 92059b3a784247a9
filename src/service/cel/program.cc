/*
 * Compiles a CEL expression into a tree of nodes and runs it. Compile parses and checks the text,
 * then Planner translates the syntax tree, replacing variable names by slot numbers; the Program
 * keeps the root node, the list of global names and the number of local slots. Evaluate fills an
 * array in the order of that list and hands it to the root through an EvalState, so the slots
 * fixed while planning and the arrays at run time must agree. Working state lives in the call, and
 * the Program itself stays unchanged.
 */
#include "service/cel/program.h"

#include "service/cel/checker.h"
#include "service/cel/nodes.h"
#include "service/cel/parser.h"
#include "service/cel/regex.h"

namespace morvix::service::cel {
namespace {

// The count includes the receiver, which PlanCall puts first: s.f(x) counts as 2. A function
// declared without overloads accepts any count.
bool TakesArgumentCount(const FunctionDecl& fn, size_t count) {
  for (const OverloadSignature& o : fn.overloads) {
    if (o.params.size() == count) return true;
  }
  return fn.overloads.empty();
}

class Planner {
 public:
  explicit Planner(const Environment& env) : env_(env) {}

  NodePtr Plan(const Expr& e) {
    switch (e.kind) {
      case ExprKind::kLiteral:
        return std::make_unique<ConstNode>(e.literal);
      case ExprKind::kIdent:
        if (!e.root_scoped) {
          // Searches from the innermost variable outwards, so an inner one hides an outer one of
          // the same name. The index found is also the variable's slot. A name with a leading dot
          // skips this search.
          for (size_t i = locals_.size(); i-- > 0;) {
            if (locals_[i] == e.name) {
              return std::make_unique<LocalNode>(static_cast<int>(i));
            }
          }
        }
        return Qualified(e);
      case ExprKind::kSelect:
        // A chain with candidates may be a dotted variable name such as a.b rather than a field of
        // a, so it is not planned as a plain select.
        if (!e.candidates.empty()) return Qualified(e);
        return std::make_unique<SelectNode>(Plan(*e.target), e.name,
                                            e.test_only);
      case ExprKind::kCall:
        return PlanCall(e);
      case ExprKind::kList:
        return std::make_unique<ListNode>(PlanAll(e.args));
      case ExprKind::kMap:
        return std::make_unique<MapNode>(PlanAll(e.args));
      case ExprKind::kComprehension:
        return PlanComprehension(e);
    }
    return std::make_unique<ConstNode>(Value::Null());
  }

  std::vector<std::string> TakeGlobals() { return std::move(globals_); }
  int max_locals() const { return max_locals_; }

 private:
  std::vector<NodePtr> PlanAll(const std::vector<ExprPtr>& exprs) {
    std::vector<NodePtr> out;
    out.reserve(exprs.size());
    for (const ExprPtr& x : exprs) out.push_back(Plan(*x));
    return out;
  }

  // Slots are numbered in order of first use, and a repeated name gets its old slot back: x, y, x
  // gives 0, 1, 0.
  int Slot(const std::string& name) {
    for (size_t i = 0; i < globals_.size(); ++i) {
      if (globals_[i] == name) return static_cast<int>(i);
    }
    globals_.push_back(name);
    return static_cast<int>(globals_.size() - 1);
  }

  // The trailing field names of a select chain, outermost last.
  static std::vector<std::string> Fields(const Expr& e, int count) {
    std::vector<std::string> fields(static_cast<size_t>(count));
    const Expr* cur = &e;
    // Walks from the outermost select inwards while filling from the back: for a.b.c and a count
    // of 2 it stores c, then b, which yields b, c.
    for (int i = count; i-- > 0;) {
      fields[static_cast<size_t>(i)] = cur->name;
      cur = cur->target.get();
    }
    return fields;
  }

  NodePtr Qualified(const Expr& e) {
    // A single candidate without trailing fields is a plain variable read. Otherwise the
    // candidates keep their order, and their names are joined by commas as the ones to report
    // missing; with no candidates the node's own name is used.
    if (e.candidates.size() == 1 && e.candidates[0].second == 0) {
      return std::make_unique<GlobalNode>(Slot(e.candidates[0].first));
    }
    std::vector<QualifiedNode::Candidate> candidates;
    std::string missing;
    for (const auto& [name, trailing] : e.candidates) {
      if (!missing.empty()) missing += ", ";
      missing += name;
      candidates.push_back({Slot(name), Fields(e, trailing)});
    }
    if (candidates.empty()) missing = e.name;
    return std::make_unique<QualifiedNode>(std::move(candidates),
                                           std::move(missing));
  }

  NodePtr PlanCall(const Expr& e) {
    // In CEL, logical operators and the conditional need not evaluate each operand, so they get
    // nodes of their own instead of a CallNode with an argument list.
    if (!e.target && (e.name == op::kLogicalAnd || e.name == op::kLogicalOr)) {
      return std::make_unique<LogicNode>(e.name == op::kLogicalAnd,
                                         Plan(*e.args[0]), Plan(*e.args[1]));
    }
    if (!e.target && e.name == op::kConditional) {
      return std::make_unique<ConditionalNode>(
          Plan(*e.args[0]), Plan(*e.args[1]), Plan(*e.args[2]));
    }
    std::vector<NodePtr> args;
    // The receiver becomes the first argument, so s.matches(p) and matches(s, p) are planned
    // alike.
    if (e.target) args.push_back(Plan(*e.target));
    for (const ExprPtr& a : e.args) args.push_back(Plan(*a));
    if (e.name == "matches" && args.size() == 2) {
      const Expr& pattern = *e.args.back();
      // A literal pattern is compiled once, while planning. If it does not compile, planning goes
      // on with the ordinary call below.
      if (pattern.kind == ExprKind::kLiteral &&
          pattern.literal.kind() == Kind::kString) {
        auto re = CompilePattern(pattern.literal.text());
        if (re) return std::make_unique<MatchesNode>(std::move(args[0]), *re);
      }
    }
    // Implementations read their arguments by position and trust the
    // checker for the count; an unchecked program may call with any count.
    const FunctionDecl* fn = env_.FindFunction(e.name);
    if (fn != nullptr && !TakesArgumentCount(*fn, args.size())) {
      return std::make_unique<CallNode>(e.name, nullptr, std::move(args),
                                        /*declared=*/true);
    }
    return std::make_unique<CallNode>(e.name, fn ? fn->impl : nullptr,
                                      std::move(args));
  }

  NodePtr PlanComprehension(const Expr& e) {
    // The range is planned before the variable comes into scope: in x.map(x, x + 1), the x before
    // the dot is an outer name.
    NodePtr range = Plan(*e.target);
    // Slots follow nesting, so comprehensions side by side share one: a.all(x, b.exists(y, x ==
    // y)) takes slots 0 and 1, while a.all(x, x > 0) && b.all(y, y > 0) takes slot 0 twice.
    // max_locals_ remembers the deepest nesting, which sizes the buffer in Evaluate.
    int slot = static_cast<int>(locals_.size());
    locals_.push_back(e.name);
    max_locals_ = std::max(max_locals_, static_cast<int>(locals_.size()));
    NodePtr predicate, transform;
    switch (e.macro) {
      case MacroKind::kMap:
        transform = Plan(*e.args[0]);
        break;
      case MacroKind::kMapFilter:
        predicate = Plan(*e.args[0]);
        transform = Plan(*e.args[1]);
        break;
      default:
        predicate = Plan(*e.args[0]);
        break;
    }
    locals_.pop_back();
    return std::make_unique<ComprehensionNode>(e.macro, std::move(range), slot,
                                               std::move(predicate),
                                               std::move(transform));
  }

  const Environment& env_;
  std::vector<std::string> globals_;
  std::vector<std::string> locals_;
  int max_locals_ = 0;
};

}  // namespace

Result<Value> Program::Evaluate(const Activation& vars,
                                const EvalLimits& limits) const {
  const size_t n = globals_.size();
  ValueBuffer<8> globals(n);
  bool bound_inline[8];
  std::unique_ptr<bool[]> bound_heap(n > 8 ? new bool[n] : nullptr);
  // Up to 8 flags stay on the stack, the same bound as the inline part of globals.
  bool* bound = n > 8 ? bound_heap.get() : bound_inline;
  for (size_t i = 0; i < n; ++i) {
    auto it = vars.find(globals_[i]);
    bound[i] = it != vars.end();
    // A missing variable is stored as an error value and does not stop the evaluation here, so it
    // makes Evaluate fail only when that error reaches the result.
    globals.data()[i] =
        bound[i] ? it->second
                 : Value::Error("no such attribute(s): " + globals_[i]);
  }
  ValueBuffer<4> locals(static_cast<size_t>(locals_));
  EvalState ctx(limits);
  ctx.globals = globals.data();
  ctx.bound = bound;
  ctx.locals = locals.data();
  Value v = root_->Eval(ctx);
  // Tested before the value, because running out of budget takes precedence over whatever the root
  // returned.
  if (ctx.exceeded()) return Fail(kBudgetExceeded);
  if (v.IsError()) return Fail(v.text());
  return v;
}

Result<std::shared_ptr<const Program>> Compile(const Environment& env,
                                               std::string_view text,
                                               const CompileOptions& options) {
  ParseResult parsed = Parse(text, ParseOptions{.macros = options.macros});
  if (!parsed.issues.empty()) return Fail(FormatIssues(text, parsed.issues));
  // Check is called even when options.check is false. The parser sets no candidates, yet the
  // planner reads them, so planning has to come after this step.
  std::vector<Issue> issues = Check(env, *parsed.expr, options.check);
  if (!issues.empty()) return Fail(FormatIssues(text, issues));
  Planner planner(env);
  NodePtr root = planner.Plan(*parsed.expr);
  int locals = planner.max_locals();
  // TakeGlobals moves the names out of the planner, so it must come after Plan has assigned the
  // slots.
  return std::make_shared<const Program>(std::move(root), planner.TakeGlobals(),
                                         locals);
}

}  // namespace morvix::service::cel

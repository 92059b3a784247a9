/*
 * Walks a CEL syntax tree once, resolving names against an environment, giving nodes their types
 * and collecting issues. Operands are visited before the node that uses them, since its type
 * depends on theirs. Iteration variables are kept on a stack during the walk and hide environment
 * names. With checking off the same walk still resolves names, but it reports nothing and records
 * each possible reading of a name instead of the first declared one. The tree is changed in place:
 * a name that denotes a type becomes a literal.
 */
#include "service/cel/checker.h"

#include <algorithm>
#include <string>

namespace morvix::service::cel {
namespace {

// The spellings that can turn a name in an expression into a type value; the match is exact, so a
// dotted entry has to be written out in full.
constexpr std::string_view kTypeNames[] = {"bool",
                                           "int",
                                           "uint",
                                           "double",
                                           "string",
                                           "bytes",
                                           "list",
                                           "map",
                                           "null_type",
                                           "type",
                                           "google.protobuf.Timestamp",
                                           "google.protobuf.Duration"};

bool IsBoolish(CheckType t) {
  return t == CheckType::kBool || t == CheckType::kDyn;
}

// Holds the state of one walk. Run moves the issues out, so a Checker serves a single tree.
class Checker {
 public:
  Checker(const Environment& env, bool check) : env_(env), check_(check) {}

  std::vector<Issue> Run(Expr& root) {
    Visit(root);
    return std::move(issues_);
  }

 private:
  void Error(size_t offset, std::string message) {
    // With checking off the message is dropped here, so the visit methods can report without
    // testing the mode themselves.
    if (check_) issues_.push_back(Issue{offset, std::move(message)});
  }

  bool IsLocal(std::string_view name) const {
    return std::find(locals_.begin(), locals_.end(), name) != locals_.end();
  }

  // The names a (possibly qualified) name may stand for, most qualified
  // first, given the environment's container.
  std::vector<std::string> ContainerCandidates(const std::string& name,
                                               bool root_scoped) const {
    std::vector<std::string> out;
    std::string container = root_scoped ? "" : env_.container();
    // Strips one trailing segment of the container per round: in container "a.b" the name "x"
    // gives "a.b.x", "a.x", "x". A root-scoped name starts with an empty container and gives just
    // itself.
    while (!container.empty()) {
      out.push_back(container + "." + name);
      size_t dot = container.rfind('.');
      container = dot == std::string::npos ? "" : container.substr(0, dot);
    }
    out.push_back(name);
    return out;
  }

  // The segments of a chain of selects over an identifier that is not a
  // comprehension variable; empty when `e` is no such chain.
  bool Chain(const Expr& e, std::vector<std::string>& segments,
             bool& root_scoped) const {
    const Expr* cur = &e;
    std::vector<std::string> reversed;
    // Walks from the outermost select down to the identifier, so names arrive last first and are
    // turned round below: for a.b.c they come as c, b, a. A has() select ends the walk and, not
    // being an identifier, makes the chain fail.
    while (cur->kind == ExprKind::kSelect && !cur->test_only) {
      reversed.push_back(cur->name);
      cur = cur->target.get();
    }
    if (cur->kind != ExprKind::kIdent) return false;
    // An iteration variable hides environment names, so x.f inside a macro over x is a field read
    // of the element; a leading "." gets past the hiding.
    if (!cur->root_scoped && IsLocal(cur->name)) return false;
    root_scoped = cur->root_scoped;
    reversed.push_back(cur->name);
    segments.assign(reversed.rbegin(), reversed.rend());
    return true;
  }

  // Resolves the chain rooted at `e`; true when it names a variable or a
  // type (then nothing below `e` needs a visit).
  bool ResolveChain(Expr& e) {
    std::vector<std::string> segments;
    bool root_scoped = false;
    if (!Chain(e, segments, root_scoped)) return false;
    std::string full;
    for (const std::string& s : segments) {
      if (!full.empty()) full += '.';
      full += s;
    }
    // A variable declared under exactly this name wins over the type. Otherwise the whole chain,
    // such as google.protobuf.Duration, collapses into one literal, and the selects below it are
    // freed because nothing refers to them any more.
    if (!root_scoped && !env_.FindVariable(full)) {
      if (std::optional<Value> type = TypeValueOfName(full)) {
        e.kind = ExprKind::kLiteral;
        e.literal = *type;
        e.type = CheckType::kType;
        e.target.reset();
        return true;
      }
    }
    size_t n = segments.size();
    // Tries the longest prefix first, and each prefix in all its container forms. Without a
    // container and with checking off, a.b records ("a.b", 0) and then ("a", 1), the number being
    // the selects still to apply. With checking on, the first declared name is the sole candidate.
    for (size_t len = n; len >= 1; --len) {
      std::string name;
      for (size_t i = 0; i < len; ++i) {
        if (i > 0) name += '.';
        name += segments[i];
      }
      for (std::string& candidate : ContainerCandidates(name, root_scoped)) {
        const CheckType* type = env_.FindVariable(candidate);
        if (check_ && type == nullptr) continue;
        e.candidates.emplace_back(std::move(candidate),
                                  static_cast<int>(n - len));
        if (check_) {
          // The declared type belongs to the variable itself; once selects remain after it, the
          // type of the result is not known here.
          e.type = len == n ? *type : CheckType::kDyn;
          return true;
        }
      }
    }
    if (!check_) return true;
    const Expr* root = &e;
    while (root->kind == ExprKind::kSelect) root = root->target.get();
    Error(root->offset, "undeclared reference to '" + root->name +
                            "' (in container '" + env_.container() + "')");
    // Still counts as resolved, so that VisitSelect does not go down the chain and report the same
    // name again.
    return true;
  }

  void Visit(Expr& e) {
    switch (e.kind) {
      case ExprKind::kLiteral:
        e.type = CheckTypeOf(e.literal.kind());
        return;
      case ExprKind::kIdent:
        if (!e.root_scoped && IsLocal(e.name)) {
          e.type = CheckType::kDyn;
          return;
        }
        ResolveChain(e);
        return;
      case ExprKind::kSelect:
        VisitSelect(e);
        return;
      case ExprKind::kCall:
        VisitCall(e);
        return;
      case ExprKind::kList:
        for (ExprPtr& a : e.args) Visit(*a);
        e.type = CheckType::kList;
        return;
      case ExprKind::kMap:
        for (ExprPtr& a : e.args) Visit(*a);
        e.type = CheckType::kMap;
        return;
      case ExprKind::kComprehension:
        VisitComprehension(e);
        return;
    }
  }

  void VisitSelect(Expr& e) {
    // The chain is tried as one qualified name before the operand is visited as an expression of
    // its own. For has() the last select is left out of that, because it is the field being
    // tested, but its operand may still resolve as a chain.
    if (!e.test_only && ResolveChain(e)) return;
    Visit(*e.target);
    CheckType t = e.target->type;
    if (t != CheckType::kDyn && t != CheckType::kMap) {
      Error(e.offset, "type '" + std::string(CheckTypeName(t)) +
                          "' does not support field selection");
    }
    e.type = e.test_only ? CheckType::kBool : CheckType::kDyn;
  }

  std::string ArgTypes(const Expr& e) const {
    std::string out;
    if (e.target) out = std::string(CheckTypeName(e.target->type)) + ".";
    out += "(";
    for (size_t i = 0; i < e.args.size(); ++i) {
      if (i > 0) out += ", ";
      out += CheckTypeName(e.args[i]->type);
    }
    return out + ")";
  }

  void NoOverload(const Expr& e) {
    Error(e.offset, "found no matching overload for '" + e.name +
                        "' applied to '" + ArgTypes(e) + "'");
  }

  void VisitCall(Expr& e) {
    if (e.target) Visit(*e.target);
    for (ExprPtr& a : e.args) Visit(*a);
    // The logical operators and the conditional are typed here, without the function table. Their
    // arguments are indexed directly, so the tree must hold two of them here and three for the
    // conditional.
    if (!e.target && (e.name == op::kLogicalAnd || e.name == op::kLogicalOr)) {
      if (!IsBoolish(e.args[0]->type) || !IsBoolish(e.args[1]->type)) {
        NoOverload(e);
      }
      e.type = CheckType::kBool;
      return;
    }
    if (!e.target && e.name == op::kConditional) {
      if (!IsBoolish(e.args[0]->type)) NoOverload(e);
      // Branches of different types make the result dynamic, so a use of it is not refused on
      // account of either branch.
      e.type = e.args[1]->type == e.args[2]->type ? e.args[1]->type
                                                  : CheckType::kDyn;
      return;
    }
    const FunctionDecl* fn = env_.FindFunction(e.name);
    if (fn == nullptr) {
      Error(e.offset, "undeclared reference to '" + e.name +
                          "' (in container '" + env_.container() + "')");
      // The type stays kDyn, its default, so an enclosing select or logical operator does not add
      // an error of its own for this call.
      return;
    }
    std::vector<CheckType> types;
    // The receiver goes in front of the arguments, so a receiver-style overload has to list it as
    // its first parameter.
    if (e.target) types.push_back(e.target->type);
    for (const ExprPtr& a : e.args) types.push_back(a->type);
    bool found = false;
    CheckType result = CheckType::kDyn;
    for (const OverloadSignature& o : fn->overloads) {
      if (o.receiver_style != (e.target != nullptr) ||
          o.params.size() != types.size()) {
        continue;
      }
      bool fits = true;
      for (size_t i = 0; i < types.size() && fits; ++i) {
        fits = Assignable(o.params[i], types[i]);
      }
      if (!fits) continue;
      // Dynamic arguments can fit several overloads. If those agree on the result, it is kept; if
      // one gives int and another double, the call becomes kDyn and stays so whatever fits later.
      result = !found || result == o.result ? o.result : CheckType::kDyn;
      found = true;
    }
    if (!found) {
      NoOverload(e);
      return;
    }
    e.type = result;
  }

  void VisitComprehension(Expr& e) {
    // The range is visited before the variable is pushed, so in x.all(x, ...) the first x still
    // means the outer name.
    Visit(*e.target);
    CheckType range = e.target->type;
    if (range != CheckType::kDyn && range != CheckType::kList &&
        range != CheckType::kMap) {
      Error(e.target->offset,
            "expression of type '" + std::string(CheckTypeName(range)) +
                "' cannot be the range of a comprehension (must be list, "
                "map, or dynamic)");
    }
    // The name is in force for the arguments alone. Push and pop must pair up, or the variable
    // would go on hiding environment names in the rest of the tree.
    locals_.push_back(e.name);
    for (ExprPtr& a : e.args) Visit(*a);
    locals_.pop_back();
    // In the other macros the first argument is the predicate, also in the three-argument map,
    // where the transform follows it. A plain map has just a transform, which may have any type.
    bool has_predicate = e.macro != MacroKind::kMap;
    if (has_predicate && !IsBoolish(e.args[0]->type)) {
      Error(e.args[0]->offset, "expected type 'bool' but found '" +
                                   std::string(CheckTypeName(e.args[0]->type)) +
                                   "'");
    }
    bool yields_list = e.macro == MacroKind::kMap ||
                       e.macro == MacroKind::kMapFilter ||
                       e.macro == MacroKind::kFilter;
    e.type = yields_list ? CheckType::kList : CheckType::kBool;
  }

  const Environment& env_;
  bool check_;
  std::vector<std::string> locals_;
  std::vector<Issue> issues_;
};

}  // namespace

std::optional<Value> TypeValueOfName(std::string_view name) {
  for (std::string_view t : kTypeNames) {
    if (t == name) return Value::Type(t);
  }
  return std::nullopt;
}

std::vector<Issue> Check(const Environment& env, Expr& root, bool check) {
  return Checker(env, check).Run(root);
}

}  // namespace morvix::service::cel

// The evaluation steps a program is planned into: constants, variables,
// field selection, calls, the logical operators that absorb errors, list and
// map construction, and the macros' comprehensions.
#ifndef MORVIX_SERVICE_CEL_NODES_H_
#define MORVIX_SERVICE_CEL_NODES_H_

#include <re2/re2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/cel/ast.h"
#include "service/cel/program.h"

namespace morvix::service::cel {

// Reads field `field` of a map (has() when `test_only`).
Value SelectField(const Value& operand, const std::string& field,
                  bool test_only);

class ConstNode final : public Node {
 public:
  explicit ConstNode(Value v) : value_(std::move(v)) {}
  Value Eval(EvalState&) const override { return value_; }

 private:
  Value value_;
};

class GlobalNode final : public Node {
 public:
  explicit GlobalNode(int slot) : slot_(slot) {}
  Value Eval(EvalState& ctx) const override { return ctx.globals[slot_]; }

 private:
  int slot_;
};

// A qualified name that may be a variable of any of several lengths: the
// longest bound candidate wins and the remaining segments select fields.
class QualifiedNode final : public Node {
 public:
  struct Candidate {
    int slot;
    std::vector<std::string> fields;
  };
  QualifiedNode(std::vector<Candidate> candidates, std::string missing)
      : candidates_(std::move(candidates)), missing_(std::move(missing)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  std::vector<Candidate> candidates_;
  std::string missing_;
};

class LocalNode final : public Node {
 public:
  explicit LocalNode(int slot) : slot_(slot) {}
  Value Eval(EvalState& ctx) const override { return ctx.locals[slot_]; }

 private:
  int slot_;
};

class SelectNode final : public Node {
 public:
  SelectNode(NodePtr operand, std::string field, bool test_only)
      : operand_(std::move(operand)),
        field_(std::move(field)),
        test_only_(test_only) {}
  Value Eval(EvalState& ctx) const override;

 private:
  NodePtr operand_;
  std::string field_;
  bool test_only_;
};

// A call of a strict function: an argument that is an error is the result.
class CallNode final : public Node {
 public:
  // `declared` with a null `impl`: the function exists but takes no such
  // number of arguments (possible only in unchecked programs).
  CallNode(std::string name, FunctionImpl impl, std::vector<NodePtr> args,
           bool declared = false)
      : name_(std::move(name)),
        impl_(impl),
        args_(std::move(args)),
        declared_(declared) {}
  Value Eval(EvalState& ctx) const override;

 private:
  std::string name_;
  FunctionImpl impl_;  // null: nothing to call (unchecked programs)
  std::vector<NodePtr> args_;
  bool declared_;
};

// `text.matches('literal pattern')`, with the pattern compiled once.
class MatchesNode final : public Node {
 public:
  MatchesNode(NodePtr text, std::shared_ptr<const RE2> re)
      : text_(std::move(text)), re_(std::move(re)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  NodePtr text_;
  std::shared_ptr<const RE2> re_;
};

// && and ||: false (true) on either side decides, whatever the other side
// holds; otherwise an error or a non-bool operand is the result.
class LogicNode final : public Node {
 public:
  LogicNode(bool is_and, NodePtr a, NodePtr b)
      : is_and_(is_and), a_(std::move(a)), b_(std::move(b)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  bool is_and_;
  NodePtr a_, b_;
};

class ConditionalNode final : public Node {
 public:
  ConditionalNode(NodePtr c, NodePtr t, NodePtr f)
      : c_(std::move(c)), t_(std::move(t)), f_(std::move(f)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  NodePtr c_, t_, f_;
};

class ListNode final : public Node {
 public:
  explicit ListNode(std::vector<NodePtr> items) : items_(std::move(items)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  std::vector<NodePtr> items_;
};

class MapNode final : public Node {
 public:
  explicit MapNode(std::vector<NodePtr> keys_and_values)
      : kv_(std::move(keys_and_values)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  std::vector<NodePtr> kv_;
};

class ComprehensionNode final : public Node {
 public:
  ComprehensionNode(MacroKind kind, NodePtr range, int slot, NodePtr predicate,
                    NodePtr transform)
      : kind_(kind),
        range_(std::move(range)),
        slot_(slot),
        predicate_(std::move(predicate)),
        transform_(std::move(transform)) {}
  Value Eval(EvalState& ctx) const override;

 private:
  MacroKind kind_;
  NodePtr range_;
  int slot_;
  NodePtr predicate_;  // null for map(x, t)
  NodePtr transform_;  // null for all, exists, exists_one, filter
};

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_NODES_H_

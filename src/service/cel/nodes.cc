/*
 * Evaluates a planned expression by walking its nodes: a parent calls Eval on its children with
 * the same EvalState and combines the Values they return. Failures travel as error Values, which
 * most steps return at once, while LogicNode and the all and exists macros hold them back because
 * another operand may still decide. The state supplies global and local variables by slot and
 * keeps the budget that list, map and comprehension nodes draw on.
 */
#include "service/cel/nodes.h"

namespace morvix::service::cel {
namespace {

Value BudgetError() { return Value::Error(kBudgetExceeded); }

}  // namespace

Value SelectField(const Value& operand, const std::string& field,
                  bool test_only) {
  // An error passes through unchanged, so a chain of selections reports its first failure.
  if (operand.IsError()) return operand;
  if (operand.kind() == Kind::kMap) {
    const Value* v = operand.map().FindText(field);
    // A missing key is an answer here, not an error; an operand that is no map still fails below,
    // even for has().
    if (test_only) return Value::Bool(v != nullptr);
    if (v == nullptr) return Value::Error("no such key: " + field);
    return *v;
  }
  return Value::Error("type '" + std::string(TypeNameOf(operand)) +
                      "' does not support field selection");
}

Value QualifiedNode::Eval(EvalState& ctx) const {
  // The first bound candidate is final, so the list must be ordered longest name first. If one of
  // its fields is missing, the error stands and shorter candidates are not tried.
  for (const Candidate& c : candidates_) {
    if (!ctx.bound[c.slot]) continue;
    Value v = ctx.globals[c.slot];
    for (const std::string& f : c.fields) v = SelectField(v, f, false);
    return v;
  }
  return Value::Error("no such attribute(s): " + missing_);
}

Value SelectNode::Eval(EvalState& ctx) const {
  return SelectField(operand_->Eval(ctx), field_, test_only_);
}

Value CallNode::Eval(EvalState& ctx) const {
  ValueBuffer<3> buffer(args_.size());
  Value* args = buffer.data();
  for (size_t i = 0; i < args_.size(); ++i) {
    args[i] = args_[i]->Eval(ctx);
    // Later arguments are not evaluated after an error, and the function is not called.
    if (args[i].IsError()) return args[i];
  }
  if (impl_ == nullptr) {
    if (declared_) {
      return NoMatchingOverload(name_,
                                std::span<const Value>(args, args_.size()));
    }
    return Value::Error("no matching overload: unbound function '" + name_ +
                        "'");
  }
  return impl_(std::span<const Value>(args, args_.size()), ctx);
}

Value MatchesNode::Eval(EvalState& ctx) const {
  Value text = text_->Eval(ctx);
  if (text.IsError()) return text;
  if (text.kind() != Kind::kString) {
    // The pattern is not held as an argument, so it is turned back into a string to report both
    // operands.
    Value args[] = {text, Value::String(re_->pattern())};
    return NoMatchingOverload("matches", args);
  }
  // Finds the pattern anywhere in the text: "b" matches "abc" unless the pattern is anchored.
  return Value::Bool(RE2::PartialMatch(text.text(), *re_));
}

Value LogicNode::Eval(EvalState& ctx) const {
  const bool decisive = !is_and_;  // the value that decides: false for &&
  Value a = a_->Eval(ctx);
  // The right side is not evaluated when the left one decides.
  if (a.IsBool() && a.bool_value() == decisive) return a;
  Value b = b_->Eval(ctx);
  // The right side decides even if the left one failed: an error || true is true.
  if (b.IsBool() && b.bool_value() == decisive) return b;
  // Neither side decided, so both hold the same value: true for &&, false for ||.
  if (a.IsBool() && b.IsBool()) return b;
  if (a.IsError()) return a;
  if (b.IsError()) return b;
  Value args[] = {a, b};
  return NoMatchingOverload(is_and_ ? op::kLogicalAnd : op::kLogicalOr, args);
}

Value ConditionalNode::Eval(EvalState& ctx) const {
  Value c = c_->Eval(ctx);
  if (c.IsError()) return c;
  if (!c.IsBool()) {
    Value args[] = {c};
    return NoMatchingOverload(op::kConditional, args);
  }
  // Evaluates the chosen branch alone, so an error in the other one does not show.
  return c.bool_value() ? t_->Eval(ctx) : f_->Eval(ctx);
}

Value ListNode::Eval(EvalState& ctx) const {
  // Charged before anything is reserved or evaluated, so a list beyond the budget costs no work.
  if (!ctx.Charge(static_cast<int64_t>(items_.size()))) return BudgetError();
  std::vector<Value> out;
  out.reserve(items_.size());
  for (const NodePtr& n : items_) {
    Value v = n->Eval(ctx);
    if (v.IsError()) return v;
    out.push_back(std::move(v));
  }
  return Value::List(std::move(out));
}

Value MapNode::Eval(EvalState& ctx) const {
  // Keys and values alternate in `kv_`, so half its size is the number of entries.
  if (!ctx.Charge(static_cast<int64_t>(kv_.size() / 2))) return BudgetError();
  std::vector<MapValue::Entry> entries;
  entries.reserve(kv_.size() / 2);
  for (size_t i = 0; i + 1 < kv_.size(); i += 2) {
    Value k = kv_[i]->Eval(ctx);
    if (k.IsError()) return k;
    Value v = kv_[i + 1]->Eval(ctx);
    if (v.IsError()) return v;
    entries.push_back(MapValue::Entry{std::move(k), std::move(v)});
  }
  auto map = MapValue::Make(std::move(entries));
  // Make can refuse the entries; its message then becomes the result.
  if (!map) return Value::Error(map.error().Text());
  return Value::Map(std::move(*map));
}

Value ComprehensionNode::Eval(EvalState& ctx) const {
  Value range = range_->Eval(ctx);
  if (range.IsError()) return range;
  std::vector<Value> keys;
  // Points into `range` or `keys`, both of which live until the function returns.
  const std::vector<Value>* items = nullptr;
  if (range.kind() == Kind::kList) {
    items = &range.items();
  } else if (range.kind() == Kind::kMap) {
    keys.reserve(range.map().size());
    for (const auto& e : range.map().entries()) keys.push_back(e.key);
    items = &keys;
  } else {
    return Value::Error("expression of type '" +
                        std::string(TypeNameOf(range)) +
                        "' cannot be the range of a comprehension");
  }
  // Each round overwrites this slot, so a comprehension nested in this one needs a slot of its
  // own.
  Value& var = ctx.locals[slot_];
  Value first_error;
  int64_t count = 0;
  std::vector<Value> out;
  const char* logic =
      kind_ == MacroKind::kAll ? op::kLogicalAnd : op::kLogicalOr;
  for (const Value& item : *items) {
    if (!ctx.Iterate()) return BudgetError();
    var = item;
    Value p;
    if (predicate_) {
      p = predicate_->Eval(ctx);
      // Must come before the error handling below, or all and exists would store the failure as
      // `first_error` and keep looping on a spent budget.
      if (ctx.exceeded()) return BudgetError();
      if (!p.IsBool()) {
        if (!p.IsError()) {
          Value args[] = {p};
          p = NoMatchingOverload(logic, args);
        }
        if (kind_ != MacroKind::kAll && kind_ != MacroKind::kExists) return p;
        // Keeps the first error and goes on, because a later item may decide: if one item fails
        // and the next gives true, exists is true. The other macros have already returned the
        // error.
        if (first_error.IsNull()) first_error = p;
        continue;
      }
    }
    switch (kind_) {
      case MacroKind::kAll:
        if (!p.bool_value()) return p;
        break;
      case MacroKind::kExists:
        if (p.bool_value()) return p;
        break;
      case MacroKind::kExistsOne:
        // Does not stop at a second match, so an error in a later item is still returned.
        count += p.bool_value();
        break;
      case MacroKind::kFilter:
        if (p.bool_value()) {
          if (!ctx.Charge(1)) return BudgetError();
          out.push_back(item);
        }
        break;
      case MacroKind::kMap:
      case MacroKind::kMapFilter: {
        // Without a predicate `p` holds no bool, so `predicate_` must be tested first.
        if (predicate_ && !p.bool_value()) break;
        Value t = transform_->Eval(ctx);
        if (t.IsError()) return t;
        if (!ctx.Charge(1)) return BudgetError();
        out.push_back(std::move(t));
        break;
      }
    }
  }
  switch (kind_) {
    case MacroKind::kAll:
    case MacroKind::kExists:
      // Reached when no item decided, so a stored error is now the result.
      if (first_error.IsError()) return first_error;
      // With no deciding item, all is true and exists is false, which also covers an empty range.
      return Value::Bool(kind_ == MacroKind::kAll);
    case MacroKind::kExistsOne:
      return Value::Bool(count == 1);
    default:
      return Value::List(std::move(out));
  }
}

}  // namespace morvix::service::cel

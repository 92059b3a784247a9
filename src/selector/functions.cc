/*
 * Evaluates the calls a selector can make to its built-in functions, such as content() or
 * hasTag('name'), against the node, position and list size of the caller's context. A lookup by
 * name yields a row of the table, whose body takes the context and the argument values and returns
 * a value or an error. Tree reads go through the counted helpers of node_walk.h, and the text that
 * is copied or searched is charged to the run, so a spent budget ends a call as an error. The
 * regex functions share one path: CompiledRegex finds or builds the pattern and lets the run keep
 * it, then Search matches with it.
 */
#include "selector/functions.h"

#include <re2/re2.h>

#include <any>
#include <array>
#include <unordered_set>
#include <vector>

#include "common/utf8.h"
#include "selector/node_walk.h"

namespace morvix::selector {
namespace {

using Args = std::vector<Value>;

// The compiled pattern (RE2 syntax, case-sensitive, unanchored search), from
// the run's cache service when it has one; the run keeps it (ctx.Run must be
// set). Fails with "invalid regex pattern: <compiler message>".
Result<const re2::RE2*> CompiledRegex(const EvalContext& ctx,
                                      std::string_view pattern);

// The trimmed, non-empty contents of `node` and its whole subtree in
// pre-order, joined by single blanks; a node whose children cannot be read
// contributes only its own content.
Result<std::string> DeepText(Evaluation& run, const NodePtr& node);

// Null when `v` holds something other than text. The pointer goes into `v` itself, so it is good
// only while the argument lives.
const std::string* Text(const Value& v) { return std::get_if<std::string>(&v); }

// The empty Value on success means nothing. Callers use the result only through MORVIX_TRY, which
// passes the failure on.
Result<Value> NoArguments(std::string_view name, const Args& args) {
  if (!args.empty()) return Fail(std::string(name) + "() takes no arguments");
  return Value();
}

// Whether `re` matches anywhere in `text`, counted.
Result<bool> Search(Evaluation& run, const re2::RE2& re,
                    std::string_view text) {
  // Both charges come before the match, so a run at its limit does not start it. The text counts
  // in bytes: a letter of two bytes in UTF-8 counts 2.
  MORVIX_TRY(run.Charge(Work::kMatch));
  MORVIX_TRY(run.Charge(Work::kText, text.size()));
  return re2::RE2::PartialMatch(text, re);
}

Result<Value> Content(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("content", args));
  std::string_view content = ctx.CurrentNode->GetContent();
  MORVIX_TRY(ctx.Run->Charge(Work::kText, content.size()));
  return Value(std::string(content));
}

// The argument count and both types are checked before the pattern is compiled or a child is read.
// With true as second argument the search covers the joined text of the subtree, so a match may
// span nodes: contents "a" and "b" become "a b", which the pattern "a b" matches though neither
// node holds it. Without it the node's own content is searched untrimmed.
Result<Value> ContentRegex(const EvalContext& ctx, const Args& args) {
  if (args.empty() || args.size() > 2) {
    return Fail("contentRegex() requires 1 or 2 arguments");
  }
  const std::string* pattern = Text(args[0]);
  if (pattern == nullptr) return Fail("contentRegex() pattern must be string");
  bool deep = false;
  if (args.size() == 2) {
    const bool* flag = std::get_if<bool>(&args[1]);
    if (flag == nullptr) {
      return Fail("contentRegex() second argument must be boolean");
    }
    deep = *flag;
  }
  const re2::RE2* re = MORVIX_TRY(CompiledRegex(ctx, *pattern));
  if (!deep) {
    return Value(
        MORVIX_TRY(Search(*ctx.Run, *re, ctx.CurrentNode->GetContent())));
  }
  std::string text = MORVIX_TRY(DeepText(*ctx.Run, ctx.CurrentNode));
  return Value(MORVIX_TRY(Search(*ctx.Run, *re, text)));
}

Result<Value> NodeType(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("node_type", args));
  return Value(std::string(ctx.CurrentNode->GetNodeType()));
}

Result<Value> TypeRegex(const EvalContext& ctx, const Args& args) {
  if (args.size() != 1) return Fail("typeRegex() requires exactly 1 argument");
  const std::string* pattern = Text(args[0]);
  if (pattern == nullptr) return Fail("typeRegex() pattern must be string");
  const re2::RE2* re = MORVIX_TRY(CompiledRegex(ctx, *pattern));
  return Value(
      MORVIX_TRY(Search(*ctx.Run, *re, ctx.CurrentNode->GetNodeType())));
}

// The tags are read before the arguments are looked at, so a failed read is reported ahead of a
// wrong argument count or type.
Result<Value> HasTag(const EvalContext& ctx, const Args& args) {
  std::vector<TagPtr> tags = MORVIX_TRY(ReadTags(*ctx.Run, *ctx.CurrentNode));
  if (args.size() > 1) return Fail("hasTag() requires 0 or 1 argument");
  if (args.empty()) return Value(!tags.empty());
  const std::string* name = Text(args[0]);
  if (name == nullptr) return Fail("hasTag() tag name must be string");
  for (const TagPtr& t : tags) {
    // Names must be equal, case included; tagRegex() is the one to use for partial matches.
    if (t->GetName() == *name) return Value(true);
  }
  return Value(false);
}

Result<Value> TagRegex(const EvalContext& ctx, const Args& args) {
  if (args.size() != 1) return Fail("tagRegex() requires exactly 1 argument");
  const std::string* pattern = Text(args[0]);
  if (pattern == nullptr) return Fail("tagRegex() pattern must be string");
  // Compiled ahead of the read, so an invalid pattern fails even on a node without tags.
  const re2::RE2* re = MORVIX_TRY(CompiledRegex(ctx, *pattern));
  std::vector<TagPtr> tags = MORVIX_TRY(ReadTags(*ctx.Run, *ctx.CurrentNode));
  for (const TagPtr& t : tags) {
    // Each tag tried is charged as a match of its own, and the first hit ends the loop.
    if (MORVIX_TRY(Search(*ctx.Run, *re, t->GetName()))) return Value(true);
  }
  return Value(false);
}

// The type and name arguments of the feature functions, as "type:name".
Result<std::string> FeatureKey(std::string_view fn, const Args& args) {
  // Indexes `args` unchecked: callers must have made sure of at least two arguments. The types
  // "meta" and "lang" of text arguments give the key "meta:lang".
  const std::string* type = Text(args[0]);
  if (type == nullptr) {
    return Fail(std::string(fn) + "() feature type must be string");
  }
  const std::string* name = Text(args[1]);
  if (name == nullptr) {
    return Fail(std::string(fn) + "() feature name must be string");
  }
  return *type + ":" + *name;
}

Result<Value> HasFeature(const EvalContext& ctx, const Args& args) {
  if (args.size() != 2) {
    return Fail("hasFeature() requires exactly 2 arguments");
  }
  std::string key = MORVIX_TRY(FeatureKey("hasFeature", args));
  std::vector<FeaturePtr> features =
      MORVIX_TRY(ReadFeatures(*ctx.Run, *ctx.CurrentNode));
  for (const FeaturePtr& f : features) {
    if (f->GetValue() == key) return Value(true);
  }
  return Value(false);
}

Result<Value> HasFeatureValue(const EvalContext& ctx, const Args& args) {
  if (args.size() != 3) {
    return Fail("hasFeatureValue() requires exactly 3 arguments");
  }
  std::string key = MORVIX_TRY(FeatureKey("hasFeatureValue", args));
  std::vector<FeaturePtr> features =
      MORVIX_TRY(ReadFeatures(*ctx.Run, *ctx.CurrentNode));
  for (const FeaturePtr& f : features) {
    // A feature offers only its key: the value is looked for in it.
    std::string_view k = f->GetValue();
    if (k == key) {
      // The third argument may be of another type than text, since TextForm turns it into text;
      // that is why no type check precedes it.
      const std::string value = TextForm(args[2]);
      MORVIX_TRY(ctx.Run->Charge(Work::kText, value.size()));
      // The first feature with the key decides, and later ones are not tried. For the key
      // "meta:lang" the value "lang" gives true and "en" gives false; an empty value is found at
      // offset 0 and gives true.
      return Value(k.find(value) != k.npos);
    }
  }
  return Value(false);
}

Result<Value> Uuid(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("uuid", args));
  return Value(std::to_string(ctx.CurrentNode->GetID()));
}

Result<Value> Id(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("id", args));
  // The id travels as decimal digits because mpz_class has no constructor for long long types,
  // which a 64-bit id is on some platforms. The table marks this function as not callable.
  return Value(Decimal(mpz_class(std::to_string(ctx.CurrentNode->GetID())), 0));
}

// Zero-based: a third child without a stored index gives 2. The result 0 does not prove a first
// child, as it also stands for a node without a parent and for one that its parent does not list.
Result<Value> Index(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("index", args));
  const NodePtr& node = ctx.CurrentNode;
  // A stored index answers without any counted read; the search below costs a parent read and a
  // children read.
  if (std::optional<int64_t> index = node->GetIndex()) return Value(*index);
  if (!node->GetParentID().has_value()) return Value(int64_t{0});
  NodePtr parent = MORVIX_TRY(ReadParent(*ctx.Run, *node));
  // A parent id may be set and the parent still come back null; such a node is treated like one
  // without a parent.
  if (!parent) return Value(int64_t{0});
  NodeList siblings = MORVIX_TRY(ReadChildren(*ctx.Run, *parent));
  for (size_t i = 0; i < siblings.size(); ++i) {
    // Compared by id rather than by pointer, so a different object for the same node is found too.
    if (siblings[i]->GetID() == node->GetID()) {
      return Value(static_cast<int64_t>(i));
    }
  }
  return Value(int64_t{0});
}

Result<Value> Count(const EvalContext&, const Args& args) {
  if (args.size() != 1) return Fail("count() requires exactly 1 argument");
  if (const auto* list = std::get_if<NodeList>(&args[0])) {
    return Value(static_cast<int64_t>(list->size()));
  }
  if (std::holds_alternative<NodePtr>(args[0])) return Value(int64_t{1});
  // Text, numbers and booleans count as 0 instead of failing.
  return Value(int64_t{0});
}

Result<Value> Last(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("last", args));
  return Value(ctx.Size);
}

Result<Value> Position(const EvalContext& ctx, const Args& args) {
  MORVIX_TRY(NoArguments("position", args));
  return Value(ctx.Position);
}

Result<Value> True(const EvalContext&, const Args& args) {
  MORVIX_TRY(NoArguments("true", args));
  return Value(true);
}

Result<Value> False(const EvalContext&, const Args& args) {
  MORVIX_TRY(NoArguments("false", args));
  return Value(false);
}

// The built-in functions, in the order they are registered.
constexpr BuiltinFunction kBuiltinFunctions[] = {
    {"content", Content, ResultType::kText, Reads::kNode},
    {"contentRegex", ContentRegex, ResultType::kBoolean, Reads::kNode},
    {"node_type", NodeType, ResultType::kText, Reads::kNode},
    {"typeRegex", TypeRegex, ResultType::kBoolean, Reads::kNode},
    {"hasTag", HasTag, ResultType::kBoolean, Reads::kNode, Lookup::kTag},
    {"tagRegex", TagRegex, ResultType::kBoolean, Reads::kNode},
    {"hasFeature", HasFeature, ResultType::kBoolean, Reads::kNode,
     Lookup::kFeature},
    {"hasFeatureValue", HasFeatureValue, ResultType::kBoolean, Reads::kNode},
    {"uuid", Uuid, ResultType::kText, Reads::kNode},
    {"id", Id, ResultType::kNumber, Reads::kNode, Lookup::kNone, false},
    {"index", Index, ResultType::kInteger, Reads::kNode},
    {"count", Count, ResultType::kInteger, Reads::kArguments},
    {"last", Last, ResultType::kInteger, Reads::kSize},
    {"position", Position, ResultType::kInteger, Reads::kPosition},
    {"true", True, ResultType::kBoolean, Reads::kArguments},
    {"false", False, ResultType::kBoolean, Reads::kArguments},
};

// Tries the cheapest source first: the pattern used last, the patterns of this run, the cache
// service, then compiling. The first two are free; the others are charged alike, so that the cost
// of a run does not depend on what earlier runs left in the cache.
Result<const re2::RE2*> CompiledRegex(const EvalContext& ctx,
                                      std::string_view pattern) {
  Evaluation* run = ctx.Run;
  if (run == nullptr) return Fail("no evaluation run for a pattern");
  // A predicate tests one pattern on node after node.
  if (const re2::RE2* last = run->LastPattern(pattern)) return last;
  auto it = run->Patterns().find(pattern);
  if (it != run->Patterns().end()) {
    // Passes the key stored in the map rather than `pattern`, whose text belongs to the caller and
    // need not outlive the call.
    run->SetLastPattern(it->first, it->second.get());
    return it->second.get();
  }
  // A pattern new to the run costs what compiling it costs, found in the
  // cache or not.
  MORVIX_TRY(run->Charge(Work::kPattern));
  // The pattern "ab+" adds 3 here, on top of the charge for a new pattern.
  MORVIX_TRY(run->Charge(Work::kText, pattern.size()));
  cache::CacheService* cache = run->Cache();
  std::shared_ptr<const re2::RE2> re;
  if (cache != nullptr) {
    if (std::optional<std::any> hit =
            cache->Get(kRegexSelectorCache, pattern)) {
      // The pointer form of any_cast gives null on a type mismatch instead of throwing. An entry
      // of another type, or one holding a null pointer, thus counts as a miss and is compiled and
      // stored anew.
      if (const auto* p = std::any_cast<std::shared_ptr<const re2::RE2>>(&*hit);
          p != nullptr && *p) {
        re = *p;
      }
    }
  }
  if (!re) {
    re2::RE2::Options options;
    // RE2 logs patterns it cannot parse unless told otherwise; here the message goes back to the
    // caller in the error.
    options.set_log_errors(false);
    re = std::make_shared<const re2::RE2>(pattern, options);
    // RE2's constructor does not throw, so ok() is the only sign of a bad pattern. Returning here
    // keeps it out of both the cache and the run, so using it again compiles and charges it again.
    if (!re->ok()) {
      return Fail(Wrap("invalid regex pattern", Error(re->error())));
    }
    if (cache != nullptr)
      cache->Set(kRegexSelectorCache, pattern, std::any(re));
  }
  // The run takes its own share of the pattern, so the raw pointer returned stays good even if the
  // cache drops its entry.
  auto [kept, fresh] = run->Patterns().emplace(std::string(pattern), re);
  run->SetLastPattern(kept->first, kept->second.get());
  return kept->second.get();
}

// Walks with an explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
Result<std::string> DeepText(Evaluation& run, const NodePtr& node) {
  std::string out;
  // Starts with the node itself, so a descendant that lists it as a child is caught as a cycle.
  std::unordered_set<uint64_t> seen{node->GetID()};
  std::vector<NodePtr> pending{node};
  while (!pending.empty()) {
    NodePtr n = std::move(pending.back());
    pending.pop_back();
    MORVIX_TRY(run.Charge(Work::kNode));
    // Charged at full length before trimming: "  a  " costs 5 and adds one character.
    MORVIX_TRY(run.Charge(Work::kText, n->GetContent().size()));
    std::string_view text = TrimSpace(n->GetContent());
    if (!text.empty()) {
      // The blank goes in only between non-empty pieces: "a", "" and "b" give "a b".
      if (!out.empty()) out += ' ';
      out += text;
    }
    Result<NodeList> children = ReadChildren(run, *n);
    if (!children) {
      // An unreadable list of children is tolerated, but a fatal error of the run is not: without
      // this test the walk would go on past it as if the node had no children.
      if (run.Fatal()) return Fail(*run.Fatal());
      continue;
    }
    // Pushed in reverse because the stack gives back the last one first: children 1, 2, 3 go in as
    // 3, 2, 1 and come out in document order.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      // Ids are noted when pushed, so a node listed twice fails here, even under two different
      // parents.
      if (!seen.insert((*it)->GetID()).second) {
        return Fail(run.CycleAt((*it)->GetID()));
      }
      pending.push_back(std::move(*it));
    }
  }
  return out;
}

}  // namespace

// The table has static storage, so the span and the pointers FindBuiltinFunction returns stay good
// for the whole program.
std::span<const BuiltinFunction> BuiltinFunctions() {
  return kBuiltinFunctions;
}

const BuiltinFunction* FindBuiltinFunction(std::string_view name) {
  for (const BuiltinFunction& f : kBuiltinFunctions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace morvix::selector

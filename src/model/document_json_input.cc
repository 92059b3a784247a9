#include "model/document_json_input.h"

#include <utility>

namespace morvix::model {

using nlohmann::json;

// ---------------------------------------------------------------------------
// ImportedTree

ImportedTree::ImportedTree()
    : types_{""},
      type_numbers_{{"", 0}},
      contents_(std::make_shared<std::string>()) {}

uint32_t ImportedTree::Add(uint32_t parent, uint32_t index) {
  const auto place = static_cast<uint32_t>(nodes_.size());
  Node& node = nodes_.emplace_back();
  node.parent = parent;
  node.depth = parent == kNone ? 0 : nodes_[parent].depth + 1;
  node.index = index;
  return place;
}

void ImportedTree::Truncate(size_t size) {
  if (size < nodes_.size()) nodes_.resize(size);
}

void ImportedTree::SetType(uint32_t node, std::string_view type) {
  // Few distinct types; the last one set is the likeliest.
  if (types_[last_type_] != type) {
    auto it = type_numbers_.find(std::string(type));
    if (it == type_numbers_.end()) {
      it = type_numbers_
               .emplace(type, static_cast<uint32_t>(types_.size()))
               .first;
      types_.emplace_back(type);
    }
    last_type_ = it->second;
  }
  nodes_[node].type = last_type_;
}

void ImportedTree::SetContent(uint32_t node, std::string_view content) {
  nodes_[node].content_begin = contents_->size();
  nodes_[node].content_size = static_cast<uint32_t>(content.size());
  contents_->append(content);
}

void ImportedTree::SetFeatures(uint32_t node, JsonValue features) {
  if (!features.is_array()) {
    nodes_[node].features = kNone;
    return;
  }
  nodes_[node].features = static_cast<uint32_t>(features_.size());
  features_.push_back(std::move(features));
}

SharedText ImportedTree::ContentOf(const Node& node) const {
  if (node.content_size == 0) return SharedText();
  return SharedText(
      contents_, std::string_view(*contents_).substr(node.content_begin,
                                                     node.content_size));
}

namespace {

// ---------------------------------------------------------------------------
// Reading the text

// Builds the top-level members as JSON values and the node objects of
// "content_node" into an ImportedTree, from the parser's events. Where a
// value goes is decided by the frame it is met in: a JSON value being
// built, a value being skipped, the document object, a node object, or a
// node's "children" list; in the document and node objects, by the key
// before it.
class DocumentEvents final : public json::json_sax_t {
 public:
  explicit DocumentEvents(DocumentJsonInput& out) : out_(out) {}

  bool null() override { return Scalar(json()); }
  bool boolean(bool v) override { return Scalar(json(v)); }
  bool number_integer(number_integer_t v) override { return Scalar(json(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    return Scalar(json(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    return Scalar(json(v));
  }
  bool binary(binary_t& v) override { return Scalar(json(std::move(v))); }
  bool string(string_t& v) override {
    if (Route() == To::kText) {
      SetText(v);
      return true;
    }
    return Scalar(json(std::move(v)));
  }

  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::kJsonObject:
        slot_ = &(*top.value)[k];
        break;
      case Kind::kDocument:
        if (k == "content_node") {
          next_ = Next::kTree;
        } else {
          next_ = Next::kJson;
          slot_ = &out_.object[k];
          slot_done_ = Done::kNothing;
        }
        break;
      case Kind::kNode:
        NodeKey(top.node, k);
        break;
      default:
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { kJsonObject, kJsonArray, kSkip, kDocument, kNode, kList };
  // What follows a key of the document or of a node object.
  enum class Next { kSkip, kJson, kTree, kType, kContent, kChildren };
  // What to do once a JSON value being built is complete.
  enum class Done { kNothing, kFeatures };
  // Where the next value goes.
  enum class To { kSkip, kJson, kTop, kTree, kText, kChildren, kNewChild };

  struct Frame {
    Kind kind;
    json* value = nullptr;  // kJsonObject, kJsonArray
    Done done = Done::kNothing;
    uint32_t node = 0;  // kNode; kList: the parent; kJson*: for `done`
    uint32_t next_index = 0;  // kList: the index of its next node object
  };

  To Route() const {
    if (stack_.empty()) return To::kTop;
    switch (stack_.back().kind) {
      case Kind::kJsonObject:
      case Kind::kJsonArray:
        return To::kJson;
      case Kind::kSkip:
        return To::kSkip;
      case Kind::kList:
        return To::kNewChild;
      case Kind::kDocument:
      case Kind::kNode:
        switch (next_) {
          case Next::kJson:
            return To::kJson;
          case Next::kTree:
            return To::kTree;
          case Next::kType:
          case Next::kContent:
            return To::kText;
          case Next::kChildren:
            return To::kChildren;
          case Next::kSkip:
            return To::kSkip;
        }
    }
    return To::kSkip;
  }

  // The value being built that the next value goes into.
  json* JsonSlot() {
    Frame& top = stack_.back();
    if (top.kind == Kind::kJsonArray) return &top.value->emplace_back();
    return slot_;
  }

  void NodeKey(uint32_t node, const std::string& k) {
    next_ = Next::kSkip;
    if (k == "type") {
      next_ = Next::kType;
    } else if (k == "content") {
      next_ = Next::kContent;
    } else if (k == "children") {
      next_ = Next::kChildren;
    } else if (k == "features") {
      next_ = Next::kJson;
      features_ = json();
      slot_ = &features_;
      slot_done_ = Done::kFeatures;
    } else if (k == "index" && node == 0) {
      next_ = Next::kJson;
      slot_ = &tree().top_index;
      slot_done_ = Done::kNothing;
    }
  }

  ImportedTree& tree() { return *out_.tree; }

  void SetText(std::string_view text) {
    const uint32_t node = stack_.back().node;
    if (next_ == Next::kType) {
      tree().SetType(node, text);
    } else {
      tree().SetContent(node, text);
    }
  }

  // A value that is not a text where a text is read counts as "".
  // "children" that are not a list leave the node without children, and
  // "content_node" that is not an object leaves the document without a
  // tree.
  void NotTextOrList(To to) {
    if (to == To::kText) SetText("");
    if (to == To::kChildren) tree().Truncate(stack_.back().node + 1);
    if (to == To::kTree) out_.tree.reset();
  }

  bool Scalar(json value) {
    const To to = Route();
    switch (to) {
      case To::kTop:
        out_.object = std::move(value);
        break;
      case To::kJson: {
        const Done done = stack_.back().kind == Kind::kJsonArray
                              ? Done::kNothing
                              : Slotted();
        *JsonSlot() = std::move(value);
        Finish(done, stack_.back().node);
        break;
      }
      default:
        NotTextOrList(to);
        break;
    }
    return true;
  }

  // What is to be done once the value after a key of the document or of a
  // node object is complete (nothing inside a value being built).
  Done Slotted() const {
    const Kind kind = stack_.back().kind;
    return kind == Kind::kDocument || kind == Kind::kNode ? slot_done_
                                                          : Done::kNothing;
  }

  void Finish(Done done, uint32_t node) {
    if (done == Done::kFeatures) tree().SetFeatures(node, std::move(features_));
  }

  bool Open(bool object) {
    const To to = Route();
    switch (to) {
      case To::kTop:
        if (object) {
          out_.object = json::object();
          stack_.push_back({.kind = Kind::kDocument});
        } else {
          out_.object = json::array();
          stack_.push_back({.kind = Kind::kJsonArray, .value = &out_.object});
        }
        return true;
      case To::kJson: {
        const Done done = stack_.back().kind == Kind::kJsonArray
                              ? Done::kNothing
                              : Slotted();
        const uint32_t node = stack_.back().node;
        json* value = JsonSlot();
        *value = object ? json::object() : json::array();
        stack_.push_back({.kind = object ? Kind::kJsonObject : Kind::kJsonArray,
                          .value = value,
                          .done = done,
                          .node = node});
        return true;
      }
      case To::kTree:
        if (!object) break;
        out_.tree = std::make_unique<ImportedTree>();
        return PushNode(ImportedTree::kNone, 0);
      case To::kNewChild:
        if (!object) break;
        return PushNode(stack_.back().node, stack_.back().next_index++);
      case To::kChildren:
        if (object) break;
        // A later "children" replaces an earlier one.
        tree().Truncate(stack_.back().node + 1);
        stack_.push_back({.kind = Kind::kList, .node = stack_.back().node});
        return true;
      default:
        break;
    }
    NotTextOrList(to);
    stack_.push_back({.kind = Kind::kSkip});
    return true;
  }

  bool PushNode(uint32_t parent, uint32_t index) {
    // Places are 32-bit; the text limits keep far below that.
    if (tree().nodes().size() >= ImportedTree::kNone - 1) return false;
    const uint32_t node = tree().Add(parent, index);
    stack_.push_back({.kind = Kind::kNode, .node = node});
    next_ = Next::kSkip;
    return true;
  }

  bool Close() {
    const Frame closed = stack_.back();
    stack_.pop_back();
    if (closed.kind == Kind::kJsonObject || closed.kind == Kind::kJsonArray) {
      Finish(closed.done, closed.node);
    }
    return true;
  }

  DocumentJsonInput& out_;
  std::vector<Frame> stack_;
  Next next_ = Next::kSkip;
  // Where the value after a key goes when it is built as a JSON value.
  json* slot_ = nullptr;
  Done slot_done_ = Done::kNothing;
  json features_;
};

}  // namespace

Result<DocumentJsonInput> ReadDocumentJson(std::string_view text,
                                           const JsonLimits& limits) {
  DocumentJsonInput input;
  DocumentEvents events(input);
  MORVIX_TRY(ReadJsonEvents(text, limits, events));
  return input;
}

std::unique_ptr<ImportedTree> TreeOfJson(const JsonValue& top) {
  auto tree = std::make_unique<ImportedTree>();
  struct Pending {
    const json* object;
    uint32_t parent;
    uint32_t index;
  };
  tree->top_index = top.value("index", json());
  std::vector<Pending> stack{{&top, ImportedTree::kNone, 0}};
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    const json& object = *pending.object;
    const uint32_t node = tree->Add(pending.parent, pending.index);
    auto text = [&](const char* key) -> std::string_view {
      auto it = object.find(key);
      return it != object.end() && it->is_string()
                 ? std::string_view(it->get_ref<const std::string&>())
                 : std::string_view();
    };
    tree->SetType(node, text("type"));
    tree->SetContent(node, text("content"));
    if (auto it = object.find("features"); it != object.end()) {
      tree->SetFeatures(node, *it);
    }
    auto children = object.find("children");
    if (children == object.end() || !children->is_array()) continue;
    uint32_t count = 0;
    for (const json& child : *children) count += child.is_object() ? 1 : 0;
    // Pushed last to first, so that they are taken in list order.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      if (it->is_object()) stack.push_back({&*it, node, --count});
    }
  }
  return tree;
}

}  // namespace morvix::model

// The document JSON form as an import takes it: the top-level members as
// JSON values, and the content tree laid out compactly instead of as one JSON
// value per node object, which would take several times the text.
#ifndef MORVIX_MODEL_DOCUMENT_JSON_INPUT_H_
#define MORVIX_MODEL_DOCUMENT_JSON_INPUT_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/json_reader.h"
#include "common/shared_text.h"
#include "model/values.h"

namespace morvix::model {

// The tree under "content_node": its node objects in pre-order (the order
// they are stored in), each with the members an import reads.
class ImportedTree {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  struct Node {
    uint32_t parent = kNone;  // place in the list; none for the top
    uint32_t depth = 0;       // levels below the top
    // Among the object children of its parent; the top's index is
    // `top_index`.
    uint32_t index = 0;
    uint32_t type = 0;           // into the type names; 0 is ""
    uint32_t features = kNone;   // into the feature lists
    uint32_t content_size = 0;
    size_t content_begin = 0;
  };

  ImportedTree();

  // A new node object; gives its place. The first is the top.
  uint32_t Add(uint32_t parent, uint32_t index);
  // Drops the nodes from place `size` on.
  void Truncate(size_t size);
  // "type" and "content": a text, or "" for any other value.
  void SetType(uint32_t node, std::string_view type);
  void SetContent(uint32_t node, std::string_view content);
  // "features": a list, or none for any other value.
  void SetFeatures(uint32_t node, JsonValue features);

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::string& TypeOf(const Node& node) const {
    return types_[node.type];
  }
  // The node's text, sharing the tree's buffer of texts.
  SharedText ContentOf(const Node& node) const;
  const JsonValue* FeaturesOf(const Node& node) const {
    return node.features == kNone ? nullptr : &features_[node.features];
  }

  // The top node's "index" member (null when absent).
  JsonValue top_index;

 private:
  std::vector<Node> nodes_;
  std::vector<std::string> types_;
  std::unordered_map<std::string, uint32_t> type_numbers_;
  uint32_t last_type_ = 0;
  std::shared_ptr<std::string> contents_;
  std::vector<JsonValue> features_;
};

// The JSON form read for an import.
struct DocumentJsonInput {
  // The text's value with "content_node" taken out of it (the whole value
  // when it is not an object).
  JsonValue object;
  // "content_node", when it is an object.
  std::unique_ptr<ImportedTree> tree;
};

// Reads a document JSON text as ParseJson does (limits, repair, messages),
// without building the content tree as JSON values. Duplicate keys keep
// their last value, as parsing the text into one value does.
Result<DocumentJsonInput> ReadDocumentJson(std::string_view text,
                                           const JsonLimits& limits);

// The tree of the parsed value `top` (a "content_node" object).
std::unique_ptr<ImportedTree> TreeOfJson(const JsonValue& top);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_JSON_INPUT_H_

#include "model/document_json_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/json_reader.h"
#include "testing/status_matchers.h"

namespace morvix::model {
namespace {

using morvix::testkit::HasErrorText;
using nlohmann::json;

// Every node of the tree with what an import takes from it, in order.
json Nodes(const ImportedTree* tree) {
  if (tree == nullptr) return "no tree";
  json out = json::array();
  for (const ImportedTree::Node& node : tree->nodes()) {
    const JsonValue* features = tree->FeaturesOf(node);
    out.push_back({node.parent == ImportedTree::kNone
                       ? json()
                       : json(node.parent),
                   node.depth, node.index, tree->TypeOf(node),
                   tree->ContentOf(node).str(),
                   features != nullptr ? *features : json("none")});
  }
  return {{"nodes", out}, {"top_index", tree->top_index}};
}

// The text read as events gives what the text parsed into one value gives.
void ExpectReadAsParsed(const std::string& text) {
  SCOPED_TRACE(text);
  ASSERT_OK_AND_ASSIGN(json parsed, ParseJson(text));
  ASSERT_OK_AND_ASSIGN(DocumentJsonInput read,
                       ReadDocumentJson(text, JsonLimits{}));
  std::unique_ptr<ImportedTree> tree;
  if (parsed.is_object()) {
    if (auto it = parsed.find("content_node");
        it != parsed.end() && it->is_object()) {
      tree = TreeOfJson(*it);
    }
    parsed.erase("content_node");
  }
  EXPECT_EQ(read.object, parsed);
  EXPECT_EQ(Nodes(read.tree.get()), Nodes(tree.get()));
}

TEST(ReadDocumentJsonTest, ReadsWhatParsingReads) {
  const char* const kTexts[] = {
      "null",
      "[1, {\"content_node\": {}}]",
      "\"text\"",
      "12.5",
      "{}",
      // Metadata members of every shape, the tree's keys inside them not
      // read as a tree.
      R"({"uuid": "u", "metadata": {"a": [1, {"b": null}], "c": 2.5e3},
          "labels": ["x", {"name": "y"}], "source": {"children": [{}]},
          "validations": [{"taxonPath": "p", "validation": {"id": "r"}}],
          "statusId": true, "big": 18446744073709551615, "neg": -3})",
      // A tree in list order, with non-object children skipped, node
      // fields of other types, unknown members (holding tree keys) skipped,
      // and features kept as written.
      R"({"content_node": {"type": "doc", "index": -2.7, "id": 4,
          "children": [
            {"type": "page", "content": "p0", "index": 9, "children": [
              {"type": "line", "content": "l0"}, 5, [{"type": "no"}],
              {"type": 3, "content": {"a": "b"}, "index": "x"}]},
            "skipped", null,
            {"type": "page", "unknown": {"children": [{"type": "no"}],
                                          "type": "no"},
             "features": [{"featureType": "tag", "name": "t",
                           "value": [{"uuid": "u", "children": []}]}],
             "children": {"type": "not a list"}}],
          "features": "not a list", "virtual": true}})",
      // Repeated keys keep their last value, whatever came first.
      R"({"content_node": {"type": "a", "type": "b", "content": "c",
          "content": 7, "features": [{"name": "n"}], "features": [],
          "children": [{"type": "gone", "children": [{}]}],
          "children": [{"type": "kept"}], "index": 3, "index": [1]}})",
      R"({"content_node": {"children": [{"type": "x"}],
          "children": "none"}})",
      R"({"content_node": {"type": "first"}, "content_node": 5})",
      R"({"content_node": [1], "content_node": {"type": "last"}})",
      R"({"labels": ["a"], "labels": {"x": 1}, "uuid": "1", "uuid": null})",
      // Deep nesting, texts with escapes and invalid UTF-8.
      R"({"content_node": {"children": [{"children": [{"children": [
          {"type": "t\u00e9\n", "content": "a\"b\\c\ud83d\ude00"}]}]}]}})",
      "{\"content_node\": {\"type\": \"bad \xff byte\"}}",
  };
  for (const char* text : kTexts) ExpectReadAsParsed(text);
}

TEST(ReadDocumentJsonTest, FailsAsParsingFails) {
  const char* const kTexts[] = {"", "{", "[1,]", "{} x", "{\"a\" 1}",
                                "{\"content_node\": {\"children\": [}}",
                                "1e999"};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    Result<json> parsed = ParseJson(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_THAT(ReadDocumentJson(text, JsonLimits{}),
                HasErrorText(parsed.error().Text()));
  }
  const JsonLimits limits{.max_depth = 3, .max_bytes = 64, .max_values = 8};
  struct LimitCase {
    std::string text;
    const char* error;
  };
  const LimitCase cases[] = {
      {"[[[[1]]]]", "json: nesting depth exceeds 3"},
      {std::string(65, ' ') + "1", "json: text exceeds 64 bytes"},
      {"[1,2,3,4,5,6,7,8]", "json: more than 8 values"},
  };
  for (const LimitCase& c : cases) {
    EXPECT_THAT(ReadDocumentJson(c.text, limits), HasErrorText(c.error));
  }
}

// Texts share one buffer that outlives the tree in the records made of it.
TEST(ReadDocumentJsonTest, TextsOutliveTheTree) {
  SharedText kept;
  {
    ASSERT_OK_AND_ASSIGN(
        DocumentJsonInput read,
        ReadDocumentJson(R"({"content_node": {"children": [
            {"content": "first"}, {"content": "second"}]}})",
                         JsonLimits{}));
    ASSERT_EQ(read.tree->nodes().size(), 3u);
    kept = read.tree->ContentOf(read.tree->nodes()[2]);
  }
  EXPECT_EQ(kept, "second");
}

}  // namespace
}  // namespace morvix::model

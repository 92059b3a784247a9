/*
 * Exports documents as JSON, imports the text into new documents and compares the two through the
 * C interface. The round trip compares exports with their id lines removed, while the order test
 * compares the child order found in the tree, in the exported text and in the imported copy. The
 * later tests mainly feed the import bad text and check both the zero handle and the last error. A
 * document made outside the fixture is closed by the test that made it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;

// Removes each line such as "id": 12, together with the line break before it, so the rest keeps
// its layout. An id with no comma after it, as the last member of an object, would stay.
std::string WithoutIdLines(const std::string& text) {
  static const std::regex kIdLine(R"(\n *"id": \d+,)");
  return std::regex_replace(text, kIdLine, "");
}

class DocumentJsonExportsTest : public host::DocumentTest {};

TEST_F(DocumentJsonExportsTest, ExportAndImportThroughTheInterface) {
  const uint64_t page = Child(root_, "page", "p<0>", 0);
  Child(page, "line", "l0", 0);
  ASSERT_EQ(SetNodeFeature(page, "meta", "lang", "\"en\""), 1)
      << host::Last().message;
  const std::string exported = Take(GetDocumentJSON(doc_));
  ASSERT_NE(exported, "<null>") << host::Last().message;
  EXPECT_NE(exported.find("\"content\": \"p\\u003c0\\u003e\""),
            std::string::npos)
      << exported;

  const uint64_t copy = CreateDocumentFromJSON(exported.c_str(), 0);
  ASSERT_NE(copy, 0u) << host::Last().message;
  // Only the id lines may differ in the copy; the rest must match to the last space.
  EXPECT_EQ(WithoutIdLines(Take(GetDocumentJSON(copy))),
            WithoutIdLines(exported));
  EXPECT_EQ(CloseDocument(copy), 0);
  EXPECT_NO_LAST_ERROR();
}

// The node contents "c<n>" in the order the text gives them.
std::vector<std::string> ContentsInOrder(const std::string& json) {
  // The raw string needs the delimiter re because the pattern itself holds a parenthesis followed
  // by a quote, which would end a plain one.
  static const std::regex kContent(R"re("content": "(c\d+)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kContent);
       it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// The contents of the children of the document's root, in child order.
std::vector<std::string> RootChildren(uint64_t doc) {
  const uint64_t root = GetDocumentContentNode(doc);
  // An ASSERT would not compile here, as it returns nothing from a function that must return a
  // vector.
  EXPECT_NE(root, 0u) << host::Last().message;
  std::vector<std::string> out;
  int n = 0;
  for (uint64_t h : host::TakeArray(GetNodeChildren(root, &n), n)) {
    out.push_back(Take(GetNodeContent(h)));
    FreeHandle(h);
  }
  FreeHandle(root);
  return out;
}

// The export lists children in the order the tree gives them (a node
// without an index first, ties by id), and an import keeps that order.
TEST(DocumentJsonOrderTest, ChildrenInTheTreesOwnOrder) {
  struct Case {
    const char* name;
    std::vector<int> indexes;  // of c0, c1, ... added in turn; -1: none
    std::vector<std::string> order;
  };
  // In the last case c1 and c3 have no index and come first by id, then c4 with index 0, then c0
  // and c2, which share index 2 and again go by id.
  const Case cases[] = {
      {"one without an index", {0, -1}, {"c1", "c0"}},
      {"two without an index", {-1, 0, -1}, {"c0", "c2", "c1"}},
      {"equal indexes", {3, 3, 1}, {"c2", "c0", "c1"}},
      {"both kinds of tie", {2, -1, 2, -1, 0}, {"c1", "c3", "c4", "c0", "c2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t doc = CreateDocument(nullptr);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const uint64_t root = GetDocumentContentNode(doc);
    std::vector<uint64_t> children;
    // Adding with -1 appends with a fresh index, so ties and missing indexes can only be made
    // afterwards with SetNodeIndex. Adding them all first also makes the ids follow c0, c1, and so
    // on.
    for (size_t i = 0; i < c.indexes.size(); ++i) {
      const std::string content = "c" + std::to_string(i);
      children.push_back(AddChildContent(root, "l", content.c_str(), -1));
      ASSERT_NE(children.back(), 0u) << host::Last().message;
    }
    for (size_t i = 0; i < c.indexes.size(); ++i) {
      const std::string content = "c" + std::to_string(i);
      ASSERT_EQ(SetNodeIndex(children[i], c.indexes[i]), 1);
      ASSERT_EQ(SetNodeContent(children[i], content.c_str()), 1)
          << host::Last().message;
    }
    host::FreeAll(children);
    FreeHandle(root);
    EXPECT_EQ(RootChildren(doc), c.order);
    const std::string exported = Take(GetDocumentJSON(doc));
    EXPECT_EQ(ContentsInOrder(exported), c.order) << exported;
    const uint64_t copy = CreateDocumentFromJSON(exported.c_str(), 0);
    ASSERT_NE(copy, 0u) << host::Last().message;
    EXPECT_EQ(RootChildren(copy), c.order);
    EXPECT_EQ(CloseDocument(copy), 0);
    EXPECT_EQ(CloseDocument(doc), 0);
  }
}

TEST_F(DocumentJsonExportsTest, Failures) {
  EXPECT_EQ(CreateDocumentFromJSON(nullptr, 0), 0u);
  EXPECT_LAST_ERROR(100, "JSON data cannot be nil");
  EXPECT_EQ(CreateDocumentFromJSON("[1]", 0), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to import document from JSON: failed to parse "
                    "JSON: json: cannot unmarshal array into a document");
  // This text parses, so the failure comes later, while the content node is built: the feature has
  // a name but no type.
  EXPECT_EQ(CreateDocumentFromJSON(
                R"({"content_node": {"features": [{"name": "x"}]}})", 0),
            0u);
  EXPECT_LAST_ERROR(100,
                    "failed to import document from JSON: failed to create "
                    "content node: failed to add feature during "
                    "deserialization: feature type cannot be empty");
  EXPECT_EQ(GetDocumentJSON(doc_ + 1000), nullptr);
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

// The import bounds what the text may make it hold, before parsing; the
// bound counts one value for each '[', '{' and ',' outside strings.
TEST_F(DocumentJsonExportsTest, ImportRefusesTooManyValues) {
  std::string text = R"({"metadata": {"k": [)";
  // The loop adds 16777216 commas, and the two braces and one bracket bring the count to 16777219,
  // three over the bound. The text is otherwise well formed, so only the bound can refuse it.
  for (int i = 0; i < (1 << 24); ++i) text += "0,";
  text += "0]}}";
  EXPECT_EQ(CreateDocumentFromJSON(text.c_str(), 0), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to import document from JSON: failed to parse "
                    "JSON: json: more than 16777216 values");
}

}  // namespace

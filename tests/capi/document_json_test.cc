#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host.h"

namespace {

using host::Take;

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
  EXPECT_EQ(WithoutIdLines(Take(GetDocumentJSON(copy))),
            WithoutIdLines(exported));
  EXPECT_EQ(CloseDocument(copy), 0);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(DocumentJsonExportsTest, Failures) {
  EXPECT_EQ(CreateDocumentFromJSON(nullptr, 0), 0u);
  EXPECT_LAST_ERROR(100, "JSON data cannot be nil");
  EXPECT_EQ(CreateDocumentFromJSON("[1]", 0), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to import document from JSON: failed to parse "
                    "JSON: json: cannot unmarshal array into a document");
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
  for (int i = 0; i < (1 << 24); ++i) text += "0,";
  text += "0]}}";
  EXPECT_EQ(CreateDocumentFromJSON(text.c_str(), 0), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to import document from JSON: failed to parse "
                    "JSON: json: more than 16777216 values");
}

}  // namespace

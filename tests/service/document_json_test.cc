/*
 * Checks the JSON import and export of documents through the service: a text must come back
 * unchanged after a round trip, survive a save to disk, or be refused with a fixed error. The
 * fixture's Import records a failure and returns null when the service refuses a text, so the
 * tests assert on the pointer before they use it. Import assigns new node ids, so exports of
 * different imports are compared through WithoutIds, while a saved and reopened document has to
 * match with its ids.
 */
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "lifecycle_fixture.h"
#include "model/metadata.h"
#include "service/document_options.h"
#include "testing/status_matchers.h"

namespace morvix::testkit {
namespace {

using model::DocumentPtr;
using model::JsonValue;

// The export text with every node id line taken out.
std::string WithoutIds(const std::string& text) {
  // The pattern takes the newline in front of the id line, so the lines around it close up and no
  // blank line stays. The trailing comma is part of the match: an id written as the last member of
  // its object would not be removed.
  static const std::regex kIdLine(R"(\n *"id": \d+,)");
  return std::regex_replace(text, kIdLine, "");
}

class DocumentJsonServiceTest : public LifecycleTest {
 protected:
  DocumentPtr Import(const std::string& text) {
    auto doc = service_.ImportFromJson(text);
    EXPECT_THAT(doc, IsOk());
    return doc.value_or(nullptr);
  }
  static int64_t NodeCount(model::Document& doc) {
    auto stats = doc.GetDocumentStatistics();
    EXPECT_THAT(stats, IsOk());
    // No real count is -1, so a failed query cannot pass for an expected number such as 251.
    return stats ? stats->TotalNodes : -1;
  }
};

// A document whose export survives an import unchanged, ids aside: sibling
// indexes run from 0, no confidences or virtual flags, tags with only uuid,
// value, confidence and group uuid.
DocumentPtr BuildRoundTripDocument(const service::DocumentService& service) {
  auto source = std::make_shared<model::SourceMetadata>();
  source->Connector = "text";
  source->MimeType = "text/plain";
  service::DocumentOptions options{.Source = source};
  DocumentPtr doc = OK(service.CreateDocument(options));
  EXPECT_THAT(doc->SetMetadata("title", JsonValue("Report")), IsOk());
  EXPECT_THAT(doc->SetMetadata("statusId", JsonValue("s-1")), IsOk());
  EXPECT_THAT(doc->AddLabel("l1"), IsOk());
  EXPECT_THAT(doc->AddMixin("m1"), IsOk());
  doc->SetRef("ref-1");
  model::ContentNodePtr root = doc->GetContentNode();
  // The quotes here and the tab in the line below have to be escaped in JSON and read back as they
  // were.
  auto page = OK(root->AddChildContent("page", "p0 \"quoted\" <b>", 0));
  EXPECT_THAT(page->AddFeature("meta", "lang", JsonValue("en"), true, false),
              IsOk());
  EXPECT_THAT(page->SetBoundingBox(0.5, 1, 2, 3e-7), IsOk());
  auto line = OK(page->AddChildContent("line", "first\tline", 0));
  EXPECT_THAT(line->Tag("person", {.Value = "Ann",
                                   .Confidence = 0.75,
                                   .Uuid = "t-1",
                                   .GroupUuid = "g-1"}),
              IsOk());
  EXPECT_THAT(page->AddChildContent("line", "", 1), IsOk());
  EXPECT_THAT(root->AddChildContent("page", "p1", 1), IsOk());
  return doc;
}

TEST_F(DocumentJsonServiceTest, ExportImportExportKeepsTheText) {
  DocumentPtr original = BuildRoundTripDocument(service_);
  const std::string first = OK(original->ToJson());
  DocumentPtr imported = Import(first);
  ASSERT_NE(imported, nullptr);
  const std::string second = OK(imported->ToJson());
  EXPECT_EQ(WithoutIds(second), WithoutIds(first));
  // Without this check the comparison above could pass with ids that were simply carried over.
  EXPECT_NE(second, first);  // new ids
  EXPECT_EQ(NodeCount(*imported), NodeCount(*original));
  DocumentPtr again = Import(second);
  ASSERT_NE(again, nullptr);
  // Compared with the first text, not the second, so that a small drift over two rounds would
  // show.
  EXPECT_EQ(WithoutIds(OK(again->ToJson())), WithoutIds(first));
}

TEST_F(DocumentJsonServiceTest, SavedImportReopensWithItsTree) {
  const char* const kInputs[] = {
      R"({"uuid": "u-1", "content_node": {"type": "doc", "children": [
           {"type": "page", "content": "a"}, {"type": "page"}]}})",
      R"({"content_node": {"type": "solo", "content": "only"}})",
  };
  for (const char* input : kInputs) {
    DocumentPtr doc = Import(input);
    ASSERT_NE(doc, nullptr);
    const std::string exported = OK(doc->ToJson());
    const std::string path = Path("saved.mrvx");
    ASSERT_THAT(service_.SaveDocument(*doc, path), IsOk());
    ASSERT_THAT(doc->Close(), IsOk());
    DocumentPtr reopened = OK(service_.OpenDocument(path, {}));
    // The ids are compared too: reopening reads the stored nodes and must not number them again.
    EXPECT_EQ(OK(reopened->ToJson()), exported) << input;
    // The input is imported again for its count because doc is already closed. The counts are 3
    // and 1.
    EXPECT_EQ(NodeCount(*reopened),
              NodeCount(*OK(service_.ImportFromJson(input))))
        << input;
    ASSERT_THAT(reopened->Close(), IsOk());
  }
}

TEST_F(DocumentJsonServiceTest, NullAndEmptyObjectGiveAFreshDocument) {
  for (const char* input : {"null", " {} "}) {
    DocumentPtr doc = Import(input);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetContentNode()->GetNodeType(), "root") << input;
    EXPECT_EQ(doc->GetVersion(), "6.0.0");
    EXPECT_EQ(doc->GetUuid().size(), 36u);
  }
}

TEST_F(DocumentJsonServiceTest, DeepTreesBuildWithoutRecursion) {
  // 250 levels of node objects (500 of JSON nesting) import and export.
  std::string text = R"({"content_node": )";
  // Each pass opens one object and one array, so the text nests 1 + 2 * 250 + 1 = 502 deep, still
  // under the limit of 512. The innermost empty object is a node as well, which gives 251 nodes.
  for (int i = 0; i < 250; ++i) text += R"({"type": "n", "children": [)";
  text += "{}";
  for (int i = 0; i < 250; ++i) text += "]}";
  text += "}";
  DocumentPtr doc = Import(text);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(NodeCount(*doc), 251);
  EXPECT_THAT(doc->ToJson(), IsOk());
}

TEST_F(DocumentJsonServiceTest, RefusedInputsLeaveNothingBehind) {
  // An array 600 deep gets the depth error and not the one for "[]", so depth is checked before
  // the type of the top value.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  std::string deep_tree = R"({"content_node": )";
  // Nests 1 + 2 * 300 = 601 deep, past the 512 allowed.
  for (int i = 0; i < 300; ++i) deep_tree += R"({"children": [)";
  for (int i = 0; i < 300; ++i) deep_tree += "]}";
  deep_tree += "}";
  struct RefusedImportCase {
    std::string text;
    const char* error;
  };
  const RefusedImportCase cases[] = {
      {"{",
       "failed to import document from JSON: failed to parse JSON: "
       "invalid JSON: parse error at line 1, column 2"},
      {"[]",
       "failed to import document from JSON: failed to parse JSON: "
       "json: cannot unmarshal array into a document"},
      {"",
       "failed to import document from JSON: failed to parse JSON: "
       "invalid JSON: parse error at line 1, column 1"},
      {deep,
       "failed to import document from JSON: failed to parse JSON: "
       "json: nesting depth exceeds 512"},
      {deep_tree,
       "failed to import document from JSON: failed to parse "
       "JSON: json: nesting depth exceeds 512"},
      {R"({"content_node": {"children": [{"features": [{}]}]}})",
       "failed to import document from JSON: failed to create content "
       "node: failed to create child node: failed to add feature during "
       "deserialization: feature type cannot be empty"},
  };
  for (const RefusedImportCase& c : cases) {
    // Comparing the start leaves the parser free to add its own details after the position.
    EXPECT_THAT(service_.ImportFromJson(c.text),
                HasErrorText(::testing::StartsWith(c.error)))
        << c.text.substr(0, 80);
  }
  // The last case is valid JSON and fails while its nodes are being built, so this also covers an
  // import that was already under way.
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace morvix::testkit

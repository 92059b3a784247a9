// Page text through the C interface: pages laid out from their words'
// boxes, compared as exact text, and the flat list of document lines.
#include <gmock/gmock.h>
#include <re2/re2.h>

#include <string>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

std::string Pad(int n) { return std::string(static_cast<size_t>(n), ' '); }

class PageTextTest : public host::DocumentTest {
 protected:
  // A word of `line` with its box: origin x, width w.
  void Word(uint64_t line, const char* text, double x, double w) {
    const uint64_t word = Child(line, "word", text);
    const std::string box = "{\"x\":" + std::to_string(x) +
                            ",\"y\":0,\"width\":" + std::to_string(w) +
                            ",\"height\":10}";
    ASSERT_EQ(SetNodeBBox(word, box.c_str()), 1) << host::Last().message;
  }
  std::string Prefix(uint64_t line) {
    return "('" + std::to_string(GetNodeID(line)) + "')";
  }
};

TEST_F(PageTextTest, PagesOfAFixtureWithCoordinates) {
  // A small invoice: the words span x 50..550, laid out at half a column
  // per point.
  const uint64_t page1 = Child(root_, "page", "");
  const uint64_t l1 = Child(page1, "line", "");
  Word(l1, "Invoice", 50, 100);
  Word(l1, "No. 42", 400, 150);
  const uint64_t l2 = Child(page1, "line", "");
  Word(l2, "Total", 450, 100);
  Word(l2, "Qty", 50, 40);
  Word(l2, "Price", 300, 60);
  const uint64_t l3 = Child(page1, "line", "");
  Word(l3, "2", 60, 10);
  Word(l3, "9.50", 310, 40);
  Word(l3, "19.00", 460, 50);
  // A page of plain text.
  const uint64_t page2 = Child(root_, "page", "Notes");
  Child(Child(page2, "para", "paid"), "text", "in full");

  const std::string text1 = Prefix(l1) + " Invoice" + Pad(168) + "No. 42\n" +
                            Prefix(l2) + " Qty" + Pad(122) + "Price" + Pad(70) +
                            "Total\n" + Prefix(l3) + Pad(5) + "2" + Pad(124) +
                            "9.50" + Pad(71) + "19.00\n";
  EXPECT_EQ(Take(GetPrettyPage(doc_, 0)), text1);
  EXPECT_EQ(Take(GetPrettyPage(doc_, 1)), "Notes paid in full");
  EXPECT_EQ(
      Take(GetPrettyPages(doc_)),
      "--- Page 1 ---\n" + text1 + "\n\n--- Page 2 ---\nNotes paid in full");
  EXPECT_NO_LAST_ERROR();

  EXPECT_EQ(GetPrettyPage(doc_, 2), nullptr);
  EXPECT_LAST_ERROR(100,
                    "failed to get pretty page: page index 2 out of range "
                    "(0-1)");
  EXPECT_EQ(GetPrettyPage(doc_, -1), nullptr);
  EXPECT_LAST_ERROR(100,
                    "failed to get pretty page: page index -1 out of range "
                    "(0-1)");
}

// Boxes of a file with coordinates no host could set: an edge at infinity
// is left out of the page's extent, and the word still lands on the line.
TEST_F(PageTextTest, InfiniteCoordinatesFromAFile) {
  const uint64_t line = Child(Child(root_, "page", ""), "line", "");
  Word(line, "left", 0, 10);
  Word(line, "far", 20, 10);
  Word(line, "gone", 30, 10);
  const int line_id = GetNodeID(line);
  host::ScratchDir dir;
  const std::string path = dir.File("boxes.mrvx");
  doc_ = host::SaveCloseReopen(doc_, path);
  ASSERT_EQ(CloseDocument(doc_), 0);
  host::RunSql(path,
               "UPDATE mrvx_rectangular_bounding_boxes SET x1 = 1e308, "
               "x2 = 1e999 WHERE content_node_id = " +
                   std::to_string(line_id + 2) +
                   ";\nUPDATE mrvx_rectangular_bounding_boxes SET x1 = "
                   "-1e999 WHERE content_node_id = " +
                   std::to_string(line_id + 3) + ";\n");
  doc_ = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(doc_, 0u) << host::Last().message;
  // Extent 0..10, so "far" at 1e308 * 25 columns: the last column.
  EXPECT_EQ(Take(GetPrettyPage(doc_, 0)),
            "('" + std::to_string(line_id) + "') left" + Pad(4092) + "far\n");
  EXPECT_NO_LAST_ERROR();
}

TEST_F(PageTextTest, EmptyDocument) {
  EXPECT_EQ(Take(GetPrettyPages(doc_)), "");
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(GetPrettyPage(doc_, 0), nullptr);
  EXPECT_LAST_ERROR(100,
                    "failed to get pretty page: page index 0 out of range "
                    "(0--1)");
}

TEST_F(PageTextTest, DocumentLines) {
  const uint64_t a = Child(root_, "para", "a");
  Child(a, "", "a1");
  Child(root_, "para", "b");
  const int root_id = GetNodeID(root_);
  const std::string root_type = Take(GetNodeType(root_));
  const std::string json = Take(GetDocumentLines(doc_));
  // Pre-order, levels from the root; the type without a name is written
  // from its id.
  const std::string pattern =
      R"re(\[\{"content":"","id":)re" + std::to_string(root_id) +
      R"re(,"level":0,"nodeType":")re" + root_type +
      R"re(","typeId":\d+\},)re"
      R"re(\{"content":"a","id":\d+,"level":1,"nodeType":"para","typeId":(\d+)\},)re"
      R"re(\{"content":"a1","id":\d+,"level":2,"nodeType":"type_(\d+)","typeId":(\d+)\},)re"
      R"re(\{"content":"b","id":\d+,"level":1,"nodeType":"para","typeId":(\d+)\}\])re";
  std::string para1, unnamed, unnamed_id, para2;
  EXPECT_TRUE(
      RE2::FullMatch(json, pattern, &para1, &unnamed, &unnamed_id, &para2))
      << json;
  EXPECT_EQ(unnamed, unnamed_id);
  EXPECT_EQ(para1, para2);
  EXPECT_NO_LAST_ERROR();
}

// Below nodes of several content parts every node is still listed once per
// part of its own: "m1" once, not once per part of each ancestor.
TEST_F(PageTextTest, DocumentLinesListNodesBelowMultiPartNodesOnce) {
  const uint64_t multi = Child(root_, "multi", "");
  ASSERT_EQ(SetNodeContentParts(multi, R"(["x","y"])"), 1)
      << host::Last().message;
  Child(multi, "span", "m1");
  const uint64_t inner = Child(multi, "multi", "");
  ASSERT_EQ(SetNodeContentParts(inner, R"(["p","q","r"])"), 1)
      << host::Last().message;
  Child(inner, "span", "m2");
  Child(root_, "span", "end");

  const std::string json = Take(GetDocumentLines(doc_));
  std::vector<std::string> contents;
  std::vector<int> levels;
  re2::StringPiece rest(json);
  std::string content;
  int level = 0;
  while (RE2::FindAndConsume(&rest, R"re("content":"([^"]*)","id":\d+,"level":(\d+))re",
                             &content, &level)) {
    contents.push_back(content);
    levels.push_back(level);
  }
  EXPECT_THAT(contents, ::testing::ElementsAre("", "x", "y", "m1", "p", "q",
                                               "r", "m2", "end"))
      << json;
  EXPECT_THAT(levels, ::testing::ElementsAre(0, 1, 1, 2, 2, 2, 2, 3, 1));
  EXPECT_NO_LAST_ERROR();
}

}  // namespace

// The pretty printer on real storage: page selection, the column layout of
// lines and words, the text of pages without words, and what damaged boxes
// and coordinates (infinite, reversed, unreadable) do to the layout.
#include "service/pretty_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/bounding_box_repository.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"
#include "storage/repository_manager.h"
#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::service {
namespace {

using ::morvix::testkit::HasErrorText;
using ::morvix::testkit::IsOkAndHolds;
using ::testing::HasSubstr;

std::string PrettySpaces(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

class PrettyPrinterTest : public testkit::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    repos_ = storage::NewRepositoryManager(conn_);
  }

  int64_t Node(const std::string& type, std::optional<int64_t> parent,
               const std::string& content = "") {
    model::NodeRecord record{.Type = type, .Content = content};
    record.Row.ParentID = parent;
    record.Row.Idx = parent.has_value() ? next_index_++ : 0;
    EXPECT_TRUE(repos_->NodeWrites().Create(record).has_value());
    return record.Row.ID;
  }
  // A word of `line` whose box spans x1..x2.
  int64_t Word(int64_t line, const std::string& text, double x1, double x2) {
    const int64_t id = Node("word", line, text);
    EXPECT_TRUE(
        repos_->BoundingBoxes()
            .Create(
                {.ContentNodeID = id, .X1 = x1, .Y1 = 0, .X2 = x2, .Y2 = 10})
            .has_value());
    return id;
  }
  Result<std::string> Page(int64_t index) {
    return DefaultPrettyPrinter().GetPrettyPage(*repos_, index);
  }
  Result<std::string> Pages() {
    return DefaultPrettyPrinter().GetPrettyPages(*repos_);
  }

  model::RepositoryManagerPtr repos_;
  int64_t next_index_ = 0;
};

TEST_F(PrettyPrinterTest, NoRootIsEmptyAndIndexesAreChecked) {
  EXPECT_THAT(Pages(), IsOkAndHolds(""));
  EXPECT_THAT(Page(0), IsOkAndHolds(""));
  EXPECT_THAT(Page(-1), IsOkAndHolds(""));

  const int64_t root = Node("document", std::nullopt);
  EXPECT_THAT(Pages(), IsOkAndHolds(""));
  EXPECT_THAT(Page(0), HasErrorText("page index 0 out of range (0--1)"));

  for (int i = 0; i < 3; ++i) Node("page", root);
  EXPECT_THAT(Page(-1), HasErrorText("page index -1 out of range (0-2)"));
  EXPECT_THAT(Page(3), HasErrorText("page index 3 out of range (0-2)"));
  EXPECT_THAT(Page(2), IsOkAndHolds(""));
}

TEST_F(PrettyPrinterTest, LaysOutLinesAndPages) {
  const int64_t root = Node("document", std::nullopt);
  const int64_t page = Node("page", root, "ignored with words");
  const int64_t l1 = Node("line", page);
  Word(l1, "B", 100, 110);  // stored before A, printed after it
  Word(l1, "A", 0, 10);
  Node("word", l1, "no box");
  const int64_t span = Node("span", l1);
  Word(span, "deep", 200, 250);  // a descendant, not a child, of the line
  const int64_t l2 = Node("line", page);
  Word(l2, "Hello", 10, 20);
  Word(l2, "x", 12, 20);                  // overlaps Hello: one space
  Word(l2, "y", 12, 20);                  // same column as x: one space
  const int64_t l3 = Node("line", page);  // no words: only its prefix
  Word(page, "loose", 0, 250);  // under no line: counts for the extent only

  const int64_t page2 = Node("page", root, "Title");
  const int64_t para = Node("para", page2, "");
  Node("text", para, "first");
  Node("text", para, "");
  Node("text", page2, "second");

  const std::string p1 = "('" + std::to_string(l1) + "')" + " A" +
                         PrettySpaces(99) + "B" + PrettySpaces(99) + "deep\n" +
                         "('" + std::to_string(l2) + "')" + PrettySpaces(10) +
                         "Hello x y\n" + "('" + std::to_string(l3) + "')\n";
  EXPECT_THAT(Page(0), IsOkAndHolds(p1));
  EXPECT_THAT(Page(1), IsOkAndHolds("Title first second"));
  EXPECT_THAT(Pages(), IsOkAndHolds("--- Page 1 ---\n" + p1 +
                                    "\n\n--- Page 2 ---\nTitle first second"));
}

TEST_F(PrettyPrinterTest, ScalesToTheWidthOfTheWords) {
  const int64_t page = Node("page", Node("document", std::nullopt));
  const int64_t line = Node("line", page);
  // Extent -100..400: scale 0.5, columns counted from the leftmost edge
  // (negative coordinates included).
  Word(line, "a", -100, -50);
  Word(line, "b", 100, 400);
  EXPECT_THAT(Page(0), IsOkAndHolds("('" + std::to_string(line) + "') a" +
                                    PrettySpaces(99) + "b\n"));
}

// Each case changes the box of word "b" (the line holds "a" at 0..100 and
// "b" at 50..100, so by default the scale is 2.5 and "b" sits at column 125).
TEST_F(PrettyPrinterTest, DamagedCoordinatesStayWithinTheLine) {
  struct PrettyBoxCase {
    const char* name;
    const char* update_b;  // SET clauses for the boxes of b and a
    const char* update_a;
    std::string line;  // after the prefix
  };
  const std::vector<PrettyBoxCase> cases = {
      {"as stored", "x1 = x1", "x1 = x1", " a" + PrettySpaces(124) + "b"},
      {"infinite x2 left out of the extent", "x2 = 1e999", "x1 = x1",
       " a" + PrettySpaces(124) + "b"},
      {"infinite x1 left out", "x1 = 1e999", "x1 = x1", " a"},
      {"minus infinite x1 left out", "x1 = -1e999", "x1 = x1", " a"},
      {"reversed far box clamped", "x1 = 1e300, x2 = 0", "x1 = x1",
       " a" + PrettySpaces(4095) + "b"},
      // Extent and offset overflow: scale 0, offset * scale not a number.
      {"extent overflowing to infinity", "x1 = 1.7e308, x2 = 1.7e308",
       "x1 = -1.7e308", " a b"},
      {"unreadable box left out", "x1 = 'left'", "x1 = x1", " a"},
  };
  for (const PrettyBoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM mrvx_content_nodes");
    const int64_t page = Node("page", Node("document", std::nullopt));
    const int64_t line = Node("line", page);
    const int64_t a = Word(line, "a", 0, 100);
    const int64_t b = Word(line, "b", 50, 100);
    for (auto [id, update] :
         {std::pair(a, c.update_a), std::pair(b, c.update_b)}) {
      Exec(std::string("UPDATE mrvx_rectangular_bounding_boxes SET ") + update +
           " WHERE content_node_id = " + std::to_string(id));
    }
    EXPECT_THAT(Page(0), IsOkAndHolds("('" + std::to_string(line) + "')" +
                                      c.line + "\n"));
  }
}

// A line holds the words of the lines nested in it: a chain of nested lines
// asks for text quadratic in its length, which the printer's bound stops.
TEST_F(PrettyPrinterTest, NestedLinesRepeatTheirWordsWithinTheBound) {
  const int64_t root = Node("document", std::nullopt);
  const int64_t outer = Node("line", Node("page", root));
  Word(outer, "a", 0, 10);
  const int64_t inner = Node("line", outer);
  Word(inner, "b", 20, 30);
  const std::string text =
      "('" + std::to_string(outer) + "')" + " a" + PrettySpaces(499) + "b\n" +
      "('" + std::to_string(inner) + "')" + PrettySpaces(500) + "b\n";
  const PrettyPrintService wide(750, text.size());
  EXPECT_THAT(wide.GetPrettyPage(*repos_, 0), IsOkAndHolds(text));
  const PrettyPrintService narrow(750, text.size() - 1);
  EXPECT_THAT(narrow.GetPrettyPage(*repos_, 0),
              HasErrorText("page text exceeds " +
                           std::to_string(text.size() - 1) + " bytes"));
  EXPECT_THAT(narrow.GetPrettyPages(*repos_),
              HasErrorText(HasSubstr("page text exceeds")));

  // 3000 nested lines of a word each would print 4.5 million words.
  int64_t line = inner;
  for (int i = 0; i < 3000; ++i) {
    line = Node("line", line);
    Word(line, "w", i, i + 1);
  }
  EXPECT_THAT(PrettyPrintService(250, 1 << 20).GetPrettyPages(*repos_),
              HasErrorText("page text exceeds 1048576 bytes"));
}

TEST_F(PrettyPrinterTest, ReadFailures) {
  const int64_t page = Node("page", Node("document", std::nullopt));
  const int64_t line = Node("line", page);
  Word(line, "a", 0, 100);
  // Boxes that cannot be read leave the words out, not the page.
  Exec("ALTER TABLE mrvx_rectangular_bounding_boxes RENAME TO boxes_away");
  EXPECT_THAT(Page(0), IsOkAndHolds("('" + std::to_string(line) + "')\n"));
  // The roots that cannot be read fail the call.
  Exec("ALTER TABLE mrvx_content_nodes RENAME TO nodes_away");
  EXPECT_THAT(Pages(), HasErrorText(HasSubstr("no such table")));
  EXPECT_THAT(Page(0), HasErrorText(HasSubstr("no such table")));
}

}  // namespace
}  // namespace morvix::service

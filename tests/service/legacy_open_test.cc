// Files of the older layout opened through the document service: converted
// on the working database, once, or refused with the conversion's error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "lifecycle_fixture.h"
#include "service/document_options.h"
#include "testing/legacy_fixture.h"
#include "testing/log_capture.h"
#include "testing/status_matchers.h"

namespace morvix::testkit {
namespace {

using service::DocumentOptions;

// The error text of a failed conversion, with each layer's prefix in front of the SQLite message
// that caused it. Some prefixes occur twice because two layers add the same words.
constexpr std::string_view kBrokenChain =
    "failed to open document: database connection error: failed to create "
    "database: failed to migrate old schema: failed to migrate old schema: "
    "migration failed: failed to migrate content node parts: failed to "
    "migrate content node parts: NOT NULL constraint failed: "
    "mrvx_content_node_parts.pos";

// Write and Query use their own connections to the file, apart from the document service, so a
// test can prepare the old layout and later inspect what an open really stored on disk.
class LegacyOpenTest : public LifecycleTest {
 protected:
  // Closes the connection before returning, so that the bytes a test reads next are those of a
  // finished file.
  void Write(const std::string& script) {
    auto c = db::Connection::Open(path_);
    ASSERT_TRUE(c) << c.error().Text();
    ASSERT_THAT((*c)->ExecScript(script), IsOk());
    ASSERT_THAT((*c)->Close(), IsOk());
  }

  // The one value a query on the file gives, as text.
  std::string Query(std::string_view sql) {
    // A failed query is reported here and also yields "<failed>", so the caller's comparison fails
    // as well.
    auto c = db::Connection::Open(path_);
    EXPECT_TRUE(c) << c.error().Text();
    auto v = (*c)->QueryOneSql<std::string>(sql);
    EXPECT_THAT(v, IsOk()) << sql;
    return v.value_or("<failed>");
  }

  // "type:content" of each node below `node`, depth first.
  static std::string Tree(const model::ContentNodePtr& node) {
    std::string out = node->GetNodeType() + ":" + node->GetContent();
    if (node->HasConfidence()) {
      out += "@" + fmt::format("{}", node->GetConfidence());
    }
    auto children = node->GetChildren();
    EXPECT_THAT(children, IsOk());
    if (children && !children->empty()) {
      out += "(";
      for (size_t i = 0; i < children->size(); ++i) {
        out += (i > 0 ? "," : "") + Tree((*children)[i]);
      }
      out += ")";
    }
    return out;
  }

  const std::string path_ = Path("legacy.mrvx");
};

// The order matters: the detached opens come first and must leave the file unchanged, then one
// open in place converts it, and a last open in place must find nothing left to convert.
TEST_F(LegacyOpenTest, OpeningConvertsTheWorkingDatabaseOnce) {
  Write(LegacyDocumentScript());
  // Taken before the first open, as the reference for the byte comparison after the loop.
  const std::string original = ReadFile(path_);
  for (bool in_memory : {false, true}) {
    auto doc = service_.OpenDocument(path_, {.InMemory = in_memory});
    ASSERT_THAT(doc, IsOk());
    EXPECT_EQ(Tree((*doc)->GetContentNode()),
              "root:(page:(line:Hello@0.87,line:World))")
        << in_memory;
    EXPECT_EQ((*doc)->GetUuid(), "legacy-doc");
    EXPECT_THAT((*doc)->GetLabels(),
                IsOkAndHolds(::testing::ElementsAre("invoice")));
    ASSERT_THAT((*doc)->Close(), IsOk());
  }
  // The host's file is converted only on the working copy.
  EXPECT_EQ(ReadFile(path_), original);
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());

  {
    // The block ends this capture before the next one starts, so the messages of the two opens are
    // counted apart.
    LogCapture logs;
    // Not detached, so the conversion is written to the file itself; the document is closed before
    // the queries below read that file.
    auto doc = service_.OpenDocument(path_, {.Detached = false});
    ASSERT_THAT(doc, IsOk());
    EXPECT_EQ(logs.Count("Migration completed successfully"), 1u);
    ASSERT_THAT((*doc)->Close(), IsOk());
  }
  // Joins the four coordinates into one string because Query returns a single value.
  EXPECT_EQ(Query("SELECT x1 || ',' || y1 || ',' || x2 || ',' || y2 FROM "
                  "mrvx_rectangular_bounding_boxes WHERE content_node_id = 3"),
            "0.1,0.2,0.3,0.4");
  EXPECT_EQ(Query("SELECT group_concat(content_node_id) FROM "
                  "mrvx_content_node_tags t JOIN mrvx_content_node_tag_links "
                  "l ON l.tag_id = t.id WHERE t.name = 'person'"),
            "3,4");
  EXPECT_EQ(Query("SELECT data FROM mrvx_content_node_features"),
            R"(["heading"])");
  // The legacy tables are kept beside the converted ones.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ft"), "6");

  LogCapture logs;
  auto again = service_.OpenDocument(path_, {.Detached = false});
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(logs.Count("Migration not needed - old schema not found or new "
                       "schema already has data"),
            1u);
  // Together with the message above, this shows that the second open recognised the converted file
  // and did not begin again.
  EXPECT_EQ(logs.Count("Starting migration"), 0u);
  EXPECT_EQ(Tree((*again)->GetContentNode()),
            "root:(page:(line:Hello@0.87,line:World))");
  ASSERT_THAT((*again)->Close(), IsOk());
  // Still the two links seen before, for nodes 3 and 4; a repeated conversion that added links
  // would raise the count.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM mrvx_content_node_tag_links"), "2");
}

TEST_F(LegacyOpenTest, ABrokenFileIsRefusedAndLeftUnconverted) {
  Write(BrokenLegacyScript());
  const std::string original = ReadFile(path_);
  for (bool in_memory : {false, true}) {
    auto doc = service_.OpenDocument(path_, {.InMemory = in_memory});
    ASSERT_FALSE(doc.has_value());
    // Compares only from "failed to create" onwards, so the outer prefixes are left open for both
    // storage modes. The full text is checked once, after the loop.
    EXPECT_THAT(doc.error().Text(), ::testing::EndsWith(kBrokenChain.substr(
                                        kBrokenChain.find("failed to create"))))
        << in_memory;
  }
  auto doc = service_.OpenDocument(path_, {});
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Text(), kBrokenChain);
  EXPECT_EQ(ReadFile(path_), original);
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());

  // In place, also in memory: the file is exactly as it was.
  for (bool in_memory : {false, true}) {
    // Only the refusal is checked here, not its text; what matters is the comparison below, which
    // shows that a failed conversion leaves no partial change in the file even without a working
    // copy.
    ASSERT_FALSE(
        service_.OpenDocument(path_, {.InMemory = in_memory, .Detached = false})
            .has_value());
    EXPECT_EQ(ReadFile(path_), original) << in_memory;
  }
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace morvix::testkit

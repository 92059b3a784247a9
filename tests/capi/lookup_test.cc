/*
 * Checks finding nodes by identifier and by type name, and counting them per type. A lookup that
 * finds nothing gives zero or an empty list without an error, while a handle of the wrong kind
 * sets one.
 */
#include <re2/re2.h>

#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;

// The handles of a handle list JSON, freed.
std::vector<uint64_t> TakeHandleList(char* json) {
  std::vector<uint64_t> out;
  const std::string text = Take(json);
  // Only a view of the text, which must outlive the loop. "[12,15]" yields 12 and then 15, and
  // "[]" yields nothing.
  re2::StringPiece rest(text);
  uint64_t handle = 0;
  while (RE2::FindAndConsume(&rest, R"((\d+))", &handle)) out.push_back(handle);
  return out;
}

class LookupTest : public host::DocumentTest {};

TEST_F(LookupTest, ByUuidText) {
  const uint64_t node = Child(root_, "para", "x");
  const std::string id = std::to_string(GetNodeID(node));
  // Leading zeros are accepted: for id 7 the texts are "7", "07" and "007".
  for (const std::string& text : {id, "0" + id, "00" + id}) {
    const uint64_t found = Own(GetNodeByUUID(doc_, text.c_str()));
    ASSERT_NE(found, 0u) << text;
    EXPECT_EQ(GetNodeID(found), GetNodeID(node));
    EXPECT_EQ(Take(GetNodeContent(found)), "x");
  }
  // Signs, spaces and letters are refused. "99999" is well formed but names no node, and the last
  // text is 2^64, one more than 64 bits can hold.
  for (const char* text :
       {"abc", "-1", "", " 1", "+1", "99999", "18446744073709551616"}) {
    EXPECT_EQ(GetNodeByUUID(doc_, text), 0u) << text;
  }
  EXPECT_EQ(GetNodeByUUID(doc_, nullptr), 0u);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(GetNodeByUUID(node, id.c_str()), 0u);
  EXPECT_LAST_ERROR(100, "handle does not contain a document");
}

TEST_F(LookupTest, ByNumericId) {
  const uint64_t node = Child(root_, "para", "x");
  const uint64_t found = Own(GetNodeByNumericID(doc_, GetNodeID(node)));
  ASSERT_NE(found, 0u);
  EXPECT_EQ(Take(GetNodeType(found)), "para");
  EXPECT_EQ(GetNodeByNumericID(doc_, 999999), 0u);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(GetNodeByNumericID(node, 1), 0u);
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

TEST_F(LookupTest, ByTypeAndCounts) {
  const uint64_t a = Child(root_, "line", "a");
  const uint64_t b = Child(root_, "line", "b");
  // Differs from the others only in case, and must be counted as a type of its own.
  Child(root_, "Line", "c");

  EXPECT_EQ(Take(GetNodesByType(doc_, "missing")), "[]");
  const auto first = TakeHandleList(GetNodesByType(doc_, "line"));
  const auto second = TakeHandleList(GetNodesByType(doc_, "line"));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(GetNodeID(first[0]), GetNodeID(a));
  EXPECT_EQ(GetNodeID(first[1]), GetNodeID(b));
  // Each call hands out new handles for the same nodes, so both lists have to be freed.
  EXPECT_NE(first[0], second[0]);
  host::FreeAll(first);
  host::FreeAll(second);

  EXPECT_EQ(GetNodeCountByTypeName(doc_, "line"), 2);
  EXPECT_EQ(GetNodeCountByTypeName(doc_, "Line"), 1);
  EXPECT_EQ(GetNodeCountByTypeName(doc_, "none"), 0);
  // -1 keeps a bad handle apart from a type without nodes, which counts 0.
  EXPECT_EQ(GetNodeCountByTypeName(0, "line"), -1);
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

// Makes its own document because it closes it midway to test the stale handle.
TEST(LookupTypeCountsTest, FreshDocumentHasOnlyItsRoot) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const std::string json = Take(GetNodeTypesWithCounts(doc));
  EXPECT_TRUE(
      RE2::FullMatch(json, R"(\[\{"count":1,"id":\d+,"name":"root"\}\])"))
      << json;
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(GetNodeTypesWithCounts(doc), nullptr);
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

}  // namespace

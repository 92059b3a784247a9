// Tags through the C interface: node tags with every option (kept through
// save and reopen), document-level tag queries, tag instances and tagging
// children by fixed text positions.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "host.h"

namespace {

using host::Take;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The tests compare the library's JSON answers as text, so key order, number format and escaping
// are all part of what they pin down.
class TagTest : public host::DocumentTest {
 protected:
  // A JSON array of the given handles.
  static std::string HandleList(const std::vector<uint64_t>& handles) {
    // Writes the handles in decimal with a comma before each one but the first: {3, 7} gives
    // "[3,7]" and an empty vector gives "[]".
    std::string out = "[";
    for (size_t i = 0; i < handles.size(); ++i) {
      if (i > 0) out += ",";
      out += std::to_string(handles[i]);
    }
    return out + "]";
  }
  // The number of tags named `name` on the node.
  static int CountTags(uint64_t node, const std::string& name) {
    const std::string tags = Take(GetNodeTags(node));
    int n = 0;
    // The pattern includes both quotes of the name, so counting "a" does not count a tag named
    // "ab". The name goes in unescaped, so one that JSON would escape is not found.
    for (size_t at = tags.find("\"name\":\"" + name + "\"");
         at != std::string::npos;
         at = tags.find("\"name\":\"" + name + "\"", at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(TagTest, OptionsSurviveSaveAndReopen) {
  const uint64_t node = Child(root_, "line", "total 42");
  // Both spellings of the group key are given with different values, and the answer below holds
  // "g2", so group_uuid wins over groupUUID. Fractions are cut toward zero: 2.9 becomes 2 and -3.7
  // becomes -3. A string given as data comes back as the base64 of its bare bytes, "abc" as
  // "YWJj".
  ASSERT_EQ(TagNode(node, "total",
                    R"({"value":"42","confidence":0.75,"uuid":"u-1",
                        "groupUUID":"g1","group_uuid":"g2",
                        "parent_group_uuid":"pg","note":"n<&>","status":"ok",
                        "ownerURI":"owner","index":2.9,"cell_index":-3.7,
                        "startPos":6,"endPos":8,"data":"abc"})"),
            1)
      << host::Last().message;
  // This text is compared again after reopening, so the tag's id has to survive the save along
  // with the options.
  const std::string want =
      R"([{"id":1,"name":"total","value":"42","startPos":6,"endPos":8,)"
      R"("uuid":"u-1","data":"YWJj","confidence":0.75,"groupUuid":"g2",)"
      R"("parentGroupUuid":"pg","cellIndex":-3,"index":2,)"
      R"("note":"n\u003c\u0026\u003e","status":"ok","ownerUri":"owner"}])";
  EXPECT_EQ(Take(GetNodeTags(node)), want);

  const std::string path =
      (std::filesystem::path(testing::TempDir()) / "tags_saved.mrvx").string();
  ASSERT_EQ(SaveDocument(doc_, path.c_str()), 0) << host::Last().message;
  const uint64_t reopened = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(reopened, 0u) << host::Last().message;
  // The reopened document needs its own handle for the node. The UUID links the two, since it is
  // kept through the save.
  const uint64_t again =
      GetNodeByUUID(reopened, Take(GetNodeUUID(node)).c_str());
  ASSERT_NE(again, 0u);
  EXPECT_EQ(Take(GetNodeTags(again)), want);
  // GetNodeTag answers with one object where GetNodeTags gives an array, so the outer brackets are
  // cut off.
  EXPECT_EQ(Take(GetNodeTag(again, "total")), want.substr(1, want.size() - 2));
  FreeHandle(again);
  CloseDocument(reopened);
  std::filesystem::remove(path);
}

TEST_F(TagTest, NodeTagOperations) {
  const uint64_t node = Child(root_, "line", "a");
  ASSERT_EQ(TagNode(node, "a", nullptr), 1);
  // A second tag of the same name is added beside the first and does not replace it. It has a
  // start but no end, and the check below shows that such a half position is left out of the
  // answer.
  ASSERT_EQ(TagNode(node, "a", R"({"startPos":3})"), 1);
  ASSERT_EQ(TagNode(node, "b", R"({"confidence":1})"), 1);
  EXPECT_EQ(CountTags(node, "a"), 2);
  const std::string tags = Take(GetNodeTags(node));
  EXPECT_THAT(tags, Not(HasSubstr("startPos")));
  // The comma ends the number, so "1.0" or "1.5" would not match.
  EXPECT_THAT(tags, HasSubstr(R"("confidence":1,)"));
  EXPECT_EQ(HasNodeTag(node, "a"), 1);
  EXPECT_EQ(HasNodeTag(node, "A"), 0);
  // Asking for an unknown tag gives an empty object and sets no error, while updating or removing
  // one fails with a message.
  EXPECT_EQ(Take(GetNodeTag(node, "zzz")), "{}");
  EXPECT_NO_LAST_ERROR();

  // The third argument is JSON that becomes the tag's data. It is written out anew with sorted
  // keys before the base64 step, so the order "b", "a" of the input is lost.
  ASSERT_EQ(UpdateNodeTag(node, "b", R"({"b":1,"a":[2.5]})"), 1);
  EXPECT_THAT(
      Take(GetNodeTag(node, "b")),
      HasSubstr(R"("data":"eyJhIjpbMi41XSwiYiI6MX0=")"));  // {"a":[2.5],"b":1}
  EXPECT_EQ(UpdateNodeTag(node, "b", ""), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to parse tag value JSON: ");
  EXPECT_EQ(UpdateNodeTag(node, "zzz", "1"), 0);
  EXPECT_LAST_ERROR(100, "tag 'zzz' not found");

  // One call takes away one of the two tags named "a", not both.
  ASSERT_EQ(RemoveNodeTag(node, "a"), 1);
  EXPECT_EQ(CountTags(node, "a"), 1);
  EXPECT_EQ(RemoveNodeTag(node, "zzz"), 0);
  EXPECT_LAST_ERROR(100, "tag 'zzz' not found");
  ASSERT_EQ(RemoveAllNodeTags(node), 1);
  EXPECT_EQ(Take(GetNodeTags(node)), "[]");

  // AddTag takes the name from inside the JSON. No uuid is given and the answer holds an empty
  // one, so none is made up here, unlike for AddTagInstance.
  ASSERT_EQ(AddTag(node, R"({"name":"x","value":"v","group_uuid":"g",
                             "confidence":0.5})"),
            1);
  EXPECT_THAT(
      Take(GetNodeTag(node, "x")),
      HasSubstr(R"("value":"v","uuid":"","confidence":0.5,"groupUuid":"g")"));

  // Bad JSON and a missing name get their messages.
  struct BadCase {
    // The call is kept as a function and run inside the loop, so that each error is read straight
    // after the call that set it.
    std::function<int()> call;
    const char* prefix;
  };
  // Null options are accepted by TagNode, as above, but an empty string is not: it fails as bad
  // JSON. AddTag refuses null, and a name that is not a string counts as missing.
  const std::vector<BadCase> bad = {
      {[&] { return TagNode(node, "t", "{"); }, "invalid tag options JSON: "},
      {[&] { return TagNode(node, "t", ""); }, "invalid tag options JSON: "},
      {[&] { return TagNode(node, "t", "[1]"); }, "invalid tag options JSON: "},
      {[&] { return TagNode(node, "", nullptr); }, "tag name cannot be empty"},
      {[&] { return AddTag(node, nullptr); }, "failed to parse tag JSON: "},
      {[&] { return AddTag(node, R"({"value":"x"})"); },
       "tag JSON missing required 'name' field"},
      {[&] { return AddTag(node, R"({"name":7})"); },
       "tag JSON missing required 'name' field"},
  };
  for (const BadCase& c : bad) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(c.call(), 0);
    EXPECT_LAST_ERROR_PREFIX(100, c.prefix);
  }
}

// A number given for a whole-number option that does not fit a 64-bit
// integer is refused, naming the key, and no tag is stored (neither on the
// node nor on its children); the largest numbers that fit are taken.
TEST_F(TagTest, OutOfRangeNumbersInOptionsAreRefused) {
  // The node has children so that the fixed_position case has something it could wrongly tag.
  const uint64_t node = Child(root_, "para", "abc def");
  Child(node, "word", "abc");
  Child(node, "word", "def");
  // The messages repeat the number as a double prints, not as it was typed: 9223372036854775808,
  // one past the largest int64, shows as 9223372036854776000. The key is named in the spelling the
  // caller used.
  const struct {
    const char* options;
    const char* message;
  } refused[] = {
      {R"({"start_pos":1e20,"end_pos":5})",
       R"(json: cannot unmarshal number 100000000000000000000 into field )"
       R"("start_pos" of type int64)"},
      {R"({"startPos":1,"endPos":-1e300})",
       R"(json: cannot unmarshal number -1e+300 into field "endPos" of )"
       R"(type int64)"},
      {R"({"cell_index":-1e300})",
       R"(json: cannot unmarshal number -1e+300 into field "cell_index" of )"
       R"(type int64)"},
      {R"({"cellIndex":9223372036854775808})",
       R"(json: cannot unmarshal number 9223372036854776000 into field )"
       R"("cellIndex" of type int64)"},
      {R"({"index":18446744073709551615})",
       R"(json: cannot unmarshal number 18446744073709552000 into field )"
       R"("index" of type int64)"},
      {R"({"fixed_position":[0,1e19]})",
       R"(json: cannot unmarshal number 10000000000000000000 into field )"
       R"("fixed_position" of type int64)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(TagNode(node, "t", c.options), 0);
    EXPECT_LAST_ERROR(100, std::string("invalid tag options JSON: ") +
                               c.message);
  }
  // One query over the whole document covers the node and both children, after all the refused
  // calls.
  EXPECT_EQ(Take(GetDocumentAllTags(doc_)), "[]");

  // The bounds themselves fit; fractions are dropped.
  ASSERT_EQ(TagNode(node, "t",
                    R"({"start_pos":-9223372036854775808,)"
                    R"("end_pos":9223372036854774784,"cell_index":-2.5})"),
            1)
      << host::Last().message;
  const std::string tags = Take(GetNodeTags(node));
  EXPECT_THAT(tags, HasSubstr(R"("startPos":-9223372036854775808,)"
                              R"("endPos":9223372036854774784)"));
  EXPECT_THAT(tags, HasSubstr(R"("cellIndex":-2)"));
  EXPECT_NO_LAST_ERROR();
}

TEST_F(TagTest, FixedPositionsOverSeveralChildren) {
  // Children of 5, 3 and 4 bytes: spans [0,5), [6,9) and [10,14).
  const uint64_t parent = Child(root_, "para", "");
  // The spans leave one byte between neighbours: "hello" ends at 5 and "abc" starts at 6.
  const uint64_t kids[] = {Child(parent, "line", "hello"),
                           Child(parent, "line", "abc"),
                           Child(parent, "line", "wxyz")};
  struct RangeCase {
    const char* range;
    // Indexes into kids of the children that should get the tag.
    std::vector<int> want;
  };
  // The end of a range is exclusive. [5,6] covers only the gap byte 5, so "abc", which starts at
  // 6, is not tagged; [9,10] misses "wxyz" in the same way. An end past the text is allowed.
  const std::vector<RangeCase> cases = {
      {"[4,7]", {0, 1}},
      {"[5,6]", {}},
      {"[9,10]", {}},
      {"[0,100]", {0, 1, 2}},
  };
  int n = 0;
  for (const RangeCase& c : cases) {
    // Each case has its own tag name, so tags left by earlier cases cannot be counted.
    const std::string name = "r" + std::to_string(n++);
    SCOPED_TRACE(c.range);
    const std::string options =
        std::string(R"({"value":"v","fixed_position":)") + c.range + "}";
    // The call succeeds even when the range meets no child.
    ASSERT_EQ(TagNode(parent, name.c_str(), options.c_str()), 1);
    std::vector<int> got;
    for (int i = 0; i < 3; ++i) {
      if (HasNodeTag(kids[i], name.c_str())) got.push_back(i);
    }
    EXPECT_EQ(got, c.want);
  }
  // With fixed_position the tag goes to the children and the node named in the call stays
  // untagged, even in case r0, which tagged two of them.
  EXPECT_EQ(HasNodeTag(parent, "r0"), 0);

  // Reading order: the child whose box starts higher comes first.
  ASSERT_EQ(SetNodeBBox(kids[0], R"({"x":0,"y":200,"width":5,"height":5})"), 1);
  ASSERT_EQ(SetNodeBBox(kids[1], R"({"x":9,"y":100,"width":5,"height":5})"), 1);
  // The boxes at y 100 and y 103 rank as one row, so x decides between them: "wxyz" at 0 comes
  // before "abc" at 9, though its y is larger.
  ASSERT_EQ(SetNodeBBox(kids[2], R"({"x":0,"y":103,"width":5,"height":5})"), 1);
  // Sorted: "wxyz" [0,4), "abc" [5,8), "hello" [9,14).
  ASSERT_EQ(TagNode(parent, "sorted",
                    R"({"fixed_position":[5,6],"sort_by_bbox":true})"),
            1);
  // In stored order the range [5,6] hits nothing, as shown above, so this tag can only come from
  // the sorted order.
  EXPECT_EQ(HasNodeTag(kids[1], "sorted"), 1);
  EXPECT_EQ(HasNodeTag(kids[2], "sorted"), 0);

  // A node without children tags nothing and succeeds.
  ASSERT_EQ(TagNode(kids[0], "leaf", R"({"fixed_position":[0,100]})"), 1);
  EXPECT_EQ(Take(GetTagsByPrefix(doc_, "leaf")), "[]");
}

TEST_F(TagTest, DocumentTagQueries) {
  // The uuids run against the order of tagging, u3 first and u0 last, so an answer in tagging
  // order can be told from one sorted another way.
  const uint64_t n1 = Child(root_, "line", "one");
  const uint64_t n2 = Child(root_, "line", "two");
  ASSERT_EQ(TagNode(n1, "b", R"({"uuid":"u3","value":"x","confidence":0.5,
                                 "group_uuid":"g"})"),
            1);
  ASSERT_EQ(
      TagNode(n2, "Abc", R"({"uuid":"u2","group_uuid":"h2","data":{"k":1}})"),
      1);
  ASSERT_EQ(
      TagNode(n1, "a_c",
              R"({"uuid":"u1","group_uuid":"h","startPos":1,"endPos":2})"),
      1);
  ASSERT_EQ(TagNode(n2, "b", R"({"uuid":"u0"})"), 1);

  // Names come in the order of first use, and "b" is listed once though two nodes carry it.
  EXPECT_EQ(Take(GetDocumentAllTags(doc_)), R"(["b","Abc","a_c"])");
  // Two nodes carry "b" but the answer has one entry, with the values given on n1. It spells the
  // key group_uuid, where the prefix query below has groupUuid.
  EXPECT_EQ(Take(GetTagsByName(doc_, "b")),
            R"([{"confidence":0.5,"group_uuid":"g","name":"b","value":"x"}])");
  // An unknown name gives null and an error here, while a prefix without matches gives "[]" and no
  // error.
  EXPECT_EQ(GetTagsByName(doc_, "none"), nullptr);
  EXPECT_LAST_ERROR(2,
                    "failed to get tags by name: sql: no rows in result set");

  // Lower case finds upper case; "_" matches any one character.
  EXPECT_EQ(Take(GetTagsByPrefix(doc_, "a_c")),
            R"([{"endPos":2,"groupUuid":"h","name":"a_c","startPos":1,)"
            R"("uuid":"u1"},{"data":{"k":1},"groupUuid":"h2","name":"Abc",)"
            R"("uuid":"u2"}])");
  // A "%" stands for any run of characters, so "%c" finds each name with a c in it: "a_c" and
  // "Abc", but not "b".
  EXPECT_EQ(Take(GetTagsByPrefix(doc_, "%c")),
            R"([{"endPos":2,"groupUuid":"h","name":"a_c","startPos":1,)"
            R"("uuid":"u1"},{"data":{"k":1},"groupUuid":"h2","name":"Abc",)"
            R"("uuid":"u2"}])");
  EXPECT_EQ(Take(GetTagsByPrefix(doc_, "zz")), "[]");

  const std::string id1 = Take(GetNodeUUID(n1));
  const std::string id2 = Take(GetNodeUUID(n2));
  // Each node is listed once, though n1 has two tags. The same text stands bare as id and in
  // quotes as uuid.
  EXPECT_EQ(Take(GetAllTaggedNodes(doc_)),
            R"([{"content":"one","id":)" + id1 +
                R"(,"index":0,"type":"line","uuid":")" + id1 +
                R"("},{"content":"two","id":)" + id2 +
                R"(,"index":1,"type":"line","uuid":")" + id2 + R"("}])");

  int count = -1;
  auto nodes =
      host::TakeArray(GetTaggedNodesByTagUUID(doc_, "u2", &count), count);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(Take(GetNodeContent(nodes[0])), "two");
  host::FreeAll(nodes);
  EXPECT_EQ(GetTaggedNodesByTagUUID(doc_, "", &count), nullptr);
  // The count was 1 after the call before, so 0 shows that it is written even when the answer is
  // null.
  EXPECT_EQ(count, 0);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(TagTest, TagInstancesAcrossNodes) {
  // The outer spaces are there to be trimmed: the instance's value below is "first second", the
  // trimmed texts joined by one space.
  const uint64_t a = Child(root_, "line", " first ");
  const uint64_t b = Child(root_, "line", "second");
  // A missing instance gives null without an error, unlike GetTagsByName.
  EXPECT_EQ(GetTagInstance(doc_, "inst"), nullptr);
  EXPECT_EQ(Take(GetTagInstances(doc_, "inst")), "[]");
  EXPECT_NO_LAST_ERROR();

  ASSERT_EQ(AddTagInstance(doc_, "inst", HandleList({a, b}).c_str()), 1)
      << host::Last().message;
  // Handles and uuid differ from run to run, so only the fixed text around them is compared.
  const std::string one = Take(GetTagInstance(doc_, "inst"));
  EXPECT_THAT(one, StartsWith(R"({"data":{},"nodeHandles":[)"));
  EXPECT_THAT(one, HasSubstr(R"(],"tagName":"inst","tagUuid":")"));
  EXPECT_THAT(one, HasSubstr(R"(","value":"first second"})"));
  // 11 is the length of the searched text "tagUuid":" with its quotes and colon. A uuid was made
  // for the instance, in the usual form of 36 characters.
  const size_t uuid_at = one.find("\"tagUuid\":\"") + 11;
  EXPECT_EQ(one.find('"', uuid_at) - uuid_at, 36u);

  // Two TagNode calls with one uuid make one instance over both nodes.
  ASSERT_EQ(TagNode(a, "pair", R"({"uuid":"u1","data":{"k":"v"}})"), 1);
  ASSERT_EQ(TagNode(b, "pair", R"({"uuid":"u1"})"), 1);
  const std::string list = Take(GetTagInstances(doc_, "pair"));
  // Only the tag on a was given data, and the shared instance shows it.
  EXPECT_THAT(list, StartsWith(R"([{"data":{"k":"v"},"nodeHandles":[)"));
  EXPECT_THAT(list, HasSubstr(R"("tagUuid":"u1","value":"first second"}])"));
  // Free the handles handed out inside the JSON.
  for (const std::string& json : {one, list}) {
    // The search starts at nodeHandles because the list itself opens with a bracket. The first "]"
    // after that ends the handles, as they are plain numbers.
    const size_t open = json.find("[", json.find("nodeHandles"));
    const size_t close = json.find("]", open);
    std::string handles = json.substr(open + 1, close - open - 1);
    // For "12,7" the first pass frees 12 and moves to 3. The second finds no comma, takes the end
    // 4, frees 7 and moves to 5, which ends the loop.
    for (size_t at = 0; at < handles.size();) {
      size_t end = handles.find(',', at);
      if (end == std::string::npos) end = handles.size();
      FreeHandle(std::stoull(handles.substr(at, end - at)));
      at = end + 1;
    }
  }

  struct BadCase {
    std::string handles;
    // Null means that only the start of the message is checked, since the rest is the parser's own
    // wording.
    const char* message;
  };
  // The second list has a good handle before the bad one, and the third holds a valid handle of
  // the wrong kind. Indexes in the messages count from 0.
  const std::vector<BadCase> bad = {
      {"[]",
       "failed to add tag instance: Cannot add tag instance with empty "
       "node list"},
      {"[" + std::to_string(a) + ",0]", "invalid node handle at index 1"},
      {"[" + std::to_string(doc_) + "]",
       "handle at index 0 does not contain a ContentNode"},
      {"[1.5]", nullptr},
      {"{", nullptr},
  };
  for (const BadCase& c : bad) {
    SCOPED_TRACE(c.handles);
    EXPECT_EQ(AddTagInstance(doc_, "bad", c.handles.c_str()), 0);
    if (c.message != nullptr) {
      EXPECT_LAST_ERROR(100, c.message);
    } else {
      EXPECT_LAST_ERROR_PREFIX(100, "failed to parse node handles JSON: ");
    }
  }
  // No refused call stored a tag, not even on the good node that came first in its list.
  EXPECT_EQ(Take(GetTagsByPrefix(doc_, "bad")), "[]");
}

}  // namespace

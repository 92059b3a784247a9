// The handle arguments of the feature, tag, tag instance, box and node
// dictionary exports: handle 0 and a handle of the other kind each give the
// export's failure value and the message of that export's family.
#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace {

// Checks what the annotation exports answer when the handle is 0, of the wrong kind, or left over
// from a closed document. Cases() builds a table that pairs a small probe for an export with the
// two messages expected from it. The first test runs each probe with 0 and then with a handle of
// the other kind, reading the last error straight after the call. One probe writes through count_
// in the fixture, so the test presets that field before each call. The second test closes the
// document and goes on using the old handles.
struct HandleCase {
  const char* name;
  std::function<bool(uint64_t)> fails;  // the failure value came back
  const char* unknown;
  const char* wrong_kind;
  // Picks the wrong-kind handle: true means the export takes a document and is handed a node,
  // false the reverse.
  bool wants_document;
};

class AnnotationHandleArgsTest : public host::DocumentTest {
 protected:
  // The family builders fill in the messages, so a row supplies just a name and a probe that turns
  // the export's failure value into true.
  std::vector<HandleCase> Cases() {
    // The [=] probes copy this pointer, not the number, so the table must not outlive the fixture.
    int* count = &count_;
    // The expected result is null, so FreeString is normally called with null here; a string
    // returned by mistake is released and the row fails.
    auto text = [](char* s) {
      FreeString(s);
      return s == nullptr;
    };
    auto node = [](const char* name, std::function<bool(uint64_t)> fails) {
      return HandleCase{name, std::move(fails), "invalid node handle",
                        "handle does not contain a content node", false};
    };
    // Differs from node only in the spelling "ContentNode". Messages are compared in full, so a
    // row placed in the wrong family fails.
    auto tag_node = [](const char* name, std::function<bool(uint64_t)> fails) {
      return HandleCase{name, std::move(fails), "invalid node handle",
                        "handle does not contain a ContentNode", false};
    };
    // Document exports give one message for both mistakes, hence the repeated text.
    auto document = [](const char* name, std::function<bool(uint64_t)> fails) {
      return HandleCase{name, std::move(fails), "invalid document handle",
                        "invalid document handle", true};
    };
    return {
        node("AddNodeFeature",
             [=](uint64_t h) {
               return text(AddNodeFeature(h, "t", "n", "1", 1, 0));
             }),
        node("SetNodeFeature",
             [](uint64_t h) { return SetNodeFeature(h, "t", "n", "1") == 0; }),
        node("GetNodeFeature",
             [=](uint64_t h) { return text(GetNodeFeature(h, "t", "n")); }),
        node(
            "GetNodeFeatureValue",
            [=](uint64_t h) { return text(GetNodeFeatureValue(h, "t", "n")); }),
        node("HasNodeFeature",
             [](uint64_t h) { return HasNodeFeature(h, "t", "n") == 0; }),
        node("GetAllNodeFeatures",
             [=](uint64_t h) { return text(GetAllNodeFeatures(h)); }),
        node("GetNodeFeaturesOfType",
             [=](uint64_t h) { return text(GetNodeFeaturesOfType(h, "t")); }),
        node("RemoveNodeFeature",
             [](uint64_t h) { return RemoveNodeFeature(h, "t", "n") == 0; }),
        node("RemoveAllNodeFeatures",
             [](uint64_t h) { return RemoveAllNodeFeatures(h) == 0; }),
        node("NodeToDict", [=](uint64_t h) { return text(NodeToDict(h)); }),
        node("SetNodeBBox",
             [](uint64_t h) { return SetNodeBBox(h, R"({"x":1})") == 0; }),
        node("GetNodeBBox", [=](uint64_t h) { return text(GetNodeBBox(h)); }),
        node("HasNodeBBox", [](uint64_t h) { return HasNodeBBox(h) == 0; }),
        node("SetBboxFromChildren",
             [](uint64_t h) { return SetBboxFromChildren(h) == 0; }),
        node("ClearNodeBBox", [](uint64_t h) { return ClearNodeBBox(h) == 0; }),
        node("RemoveAllNodeTags",
             [](uint64_t h) { return RemoveAllNodeTags(h) == 0; }),
        tag_node("TagNode",
                 [](uint64_t h) { return TagNode(h, "t", nullptr) == 0; }),
        tag_node("AddTag",
                 [](uint64_t h) { return AddTag(h, R"({"name":"t"})") == 0; }),
        tag_node("GetNodeTags",
                 [=](uint64_t h) { return text(GetNodeTags(h)); }),
        tag_node("GetNodeTag",
                 [=](uint64_t h) { return text(GetNodeTag(h, "t")); }),
        tag_node("HasNodeTag",
                 [](uint64_t h) { return HasNodeTag(h, "t") == 0; }),
        tag_node("UpdateNodeTag",
                 [](uint64_t h) { return UpdateNodeTag(h, "t", "1") == 0; }),
        tag_node("RemoveNodeTag",
                 [](uint64_t h) { return RemoveNodeTag(h, "t") == 0; }),
        document("GetAllFeatures",
                 [=](uint64_t h) { return text(GetAllFeatures(h)); }),
        document(
            "GetFeatureTypesWithCounts",
            [=](uint64_t h) { return text(GetFeatureTypesWithCounts(h)); }),
        document("GetDocumentAllTags",
                 [=](uint64_t h) { return text(GetDocumentAllTags(h)); }),
        document("GetTagsByName",
                 [=](uint64_t h) { return text(GetTagsByName(h, "t")); }),
        document("GetTagsByPrefix",
                 [=](uint64_t h) { return text(GetTagsByPrefix(h, "t")); }),
        document("GetAllTaggedNodes",
                 [=](uint64_t h) { return text(GetAllTaggedNodes(h)); }),
        document("GetTaggedNodesByTagUUID",
                 [=](uint64_t h) {
                   // Success needs a null array and a count reset to 0. An export that returned
                   // null but left the count alone would still show the preset 5 and fail.
                   uint64_t* a = GetTaggedNodesByTagUUID(h, "u", count);
                   FreeHandleArray(a);
                   return a == nullptr && *count == 0;
                 }),
        document("GetTagInstances",
                 [=](uint64_t h) { return text(GetTagInstances(h, "t")); }),
        document("GetTagInstance",
                 [=](uint64_t h) { return text(GetTagInstance(h, "t")); }),
        document("AddTagInstance",
                 [](uint64_t h) { return AddTagInstance(h, "t", "[]") == 0; }),
    };
  }

  int count_ = 0;
};

TEST_F(AnnotationHandleArgsTest, UnknownAndWrongKindHandles) {
  const uint64_t node = Own(CreateContentNode(doc_, "para", "y", -1));
  for (const HandleCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A nonzero start value makes the reset visible. It is set again before the second call
    // because the first one should have left 0, which would pass unearned.
    count_ = 5;
    EXPECT_TRUE(c.fails(0));
    EXPECT_LAST_ERROR(100, c.unknown);
    count_ = 5;
    // AddNodeFeature, for example, gets doc_ here, while GetAllFeatures gets node.
    EXPECT_TRUE(c.fails(c.wants_document ? node : doc_));
    EXPECT_LAST_ERROR(100, c.wrong_kind);
  }
}

TEST_F(AnnotationHandleArgsTest, ClosedDocuments) {
  const uint64_t node = Child(root_, "line", "x");
  // The tag is stored before the close, so the later "no" from HasNodeTag cannot come from a tag
  // that was not there.
  ASSERT_EQ(TagNode(node, "t", nullptr), 1);
  ASSERT_EQ(CloseDocument(doc_), 0);
  // doc_ keeps its old number for this one call, to show that a closed handle is refused like an
  // unknown one, and is zeroed only afterwards.
  EXPECT_EQ(GetDocumentAllTags(doc_), nullptr);
  EXPECT_LAST_ERROR(100, "invalid document handle");
  doc_ = 0;
  // The root was handed out by the document itself: it knows it is closed.
  EXPECT_EQ(TagNode(root_, "t", nullptr), 0);
  EXPECT_LAST_ERROR(100, "document is closed");
  EXPECT_EQ(GetNodeTags(root_), nullptr);
  EXPECT_LAST_ERROR(100, "document is closed");
  EXPECT_EQ(NodeToDict(root_), nullptr);
  EXPECT_LAST_ERROR(100, "document is closed");
  // Other nodes reach the closed database.
  EXPECT_EQ(HasNodeTag(node, "t"), 0);
  EXPECT_EQ(GetNodeFeature(node, "tag", "t"), nullptr);
  // These two look-ups give "no" and null without recording an error, so a caller cannot tell a
  // closed database from an absent tag. GetAllNodeFeatures below does report it.
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(GetAllNodeFeatures(node), nullptr);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to fetch features: ");
}

}  // namespace

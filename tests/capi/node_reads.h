// Reads of a node through its handle, each as a text, and nodes made alike
// in two documents: what the tests of handles across a rollback compare.
#ifndef MORVIX_TESTS_CAPI_NODE_READS_H_
#define MORVIX_TESTS_CAPI_NODE_READS_H_

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace node_reads {

using host::Take;
using host::TakeArray;

// A node handle as a text: "<id>:<content>", or "0" for none.
inline std::string Named(uint64_t node) {
  if (node == 0) return "0";
  const std::string out =
      std::to_string(GetNodeID(node)) + ":" + Take(GetNodeContent(node));
  FreeHandle(node);
  return out;
}

// The handle array that `list` gives for a node, as a text, its handles
// freed.
inline std::function<std::string(uint64_t)> Listed(uint64_t* (*list)(uint64_t,
                                                                     int*)) {
  return [list](uint64_t node) {
    int count = 0;
    std::string out = "[";
    for (uint64_t h : TakeArray(list(node, &count), count)) {
      out += Named(h) + ",";
    }
    return out + "]";
  };
}

// The calling thread's last error as a text, then cleared. Call it on its
// own, after the call it reports on.
inline std::string Error() {
  const host::LastError e = host::Last();
  ClearError();
  return e.code == 0 ? "" : " !" + std::to_string(e.code) + " " + e.message;
}

// Everything a node's handle says of the node's own fields.
inline std::string Fields(uint64_t node) {
  std::string out = Take(GetNodeType(node)) + "|" + Take(GetNodeContent(node)) +
                    "|" + std::to_string(GetNodeIndex(node)) + "|" +
                    std::to_string(IsNodeVirtual(node)) + "|";
  out += HasNodeConfidence(node) == 1
             ? std::to_string(GetNodeConfidence(node)).substr(0, 4)
             : "-";
  out += "|" + Named(GetNodeParent(node));
  return out + Error();
}

// Every read a handle gives of its node, each as a text.
using Read = std::function<std::string(uint64_t)>;
using NamedRead = std::pair<const char*, Read>;
inline std::vector<NamedRead> NodeReads() {
  return {
      {"fields", Fields},
      {"id", [](uint64_t n) { return std::to_string(GetNodeID(n)); }},
      {"uuid", [](uint64_t n) { return Take(GetNodeUUID(n)); }},
      {"parts", [](uint64_t n) { return Take(GetNodeContentParts(n)); }},
      {"all content",
       [](uint64_t n) { return Take(GetNodeAllContent(n, " ", 0)); }},
      {"next", [](uint64_t n) { return Named(GetNextNode(n, "", 0, 1, 0)); }},
      {"previous",
       [](uint64_t n) { return Named(GetPreviousNode(n, "", 0, 1, 0)); }},
      {"has next",
       [](uint64_t n) { return std::to_string(HasNextNode(n, "", 0)); }},
      {"has previous",
       [](uint64_t n) { return std::to_string(HasPreviousNode(n, "", 0)); }},
      {"siblings", Listed(GetNodeSiblings)},
      {"path", Listed(GetNodePath)},
      {"ancestors", Listed(GetNodeAncestors)},
      {"descendants", Listed(GetNodeDescendants)},
      {"children", Listed(GetNodeChildren)},
      {"child count",
       [](uint64_t n) { return std::to_string(GetNodeChildCount(n)); }},
      {"child", [](uint64_t n) { return Named(GetNodeChild(n, 0)); }},
      {"depth", [](uint64_t n) { return std::to_string(GetNodeDepth(n)); }},
      {"page", [](uint64_t n) { return std::to_string(GetNodePage(n)); }},
      {"first child", [](uint64_t n) { return Named(GetNodeFirstChild(n)); }},
      {"last child", [](uint64_t n) { return Named(GetNodeLastChild(n)); }},
      {"child indexes",
       [](uint64_t n) {
         return std::to_string(GetFirstChildIndex(n)) + "," +
                std::to_string(GetLastChildIndex(n));
       }},
      {"at index", [](uint64_t n) { return Named(GetNodeAtChildIndex(n, 0)); }},
      {"positions",
       [](uint64_t n) {
         return std::to_string(IsNodeRoot(n)) +
                std::to_string(IsNodeFirstChild(n)) +
                std::to_string(IsNodeLastChild(n)) +
                std::to_string(IsNodeLeaf(n)) +
                std::to_string(NodeMatches(n, "^pa"));
       }},
      {"dict", [](uint64_t n) { return Take(NodeToDict(n)); }},
      {"features",
       [](uint64_t n) {
         return Take(GetAllNodeFeatures(n)) +
                Take(GetNodeFeature(n, "f", "n")) +
                Take(GetNodeFeatureValue(n, "f", "n")) +
                std::to_string(HasNodeFeature(n, "f", "n")) +
                Take(GetNodeFeaturesOfType(n, "f"));
       }},
      {"tags",
       [](uint64_t n) {
         return Take(GetNodeTags(n)) + Take(GetNodeTag(n, "t")) +
                std::to_string(HasNodeTag(n, "t"));
       }},
      {"box",
       [](uint64_t n) {
         return Take(GetNodeBBox(n)) + std::to_string(HasNodeBBox(n));
       }},
  };
}

// Nodes made the same way in two documents: a "page" under the root with a
// "line" under it, each tagged, with a feature and a box.
struct Made {
  uint64_t page = 0;
  uint64_t page_again = 0;  // a second handle, read from the database
  uint64_t line = 0;
};

inline Made MakeNodes(uint64_t doc, uint64_t root) {
  Made made;
  made.page = AddChildContent(root, "page", "A", -1);
  made.line = AddChildContent(made.page, "line", "A1", -1);
  made.page_again = GetNodeByNumericID(doc, GetNodeID(made.page));
  for (const uint64_t node : {made.page, made.line}) {
    EXPECT_EQ(TagNode(node, "t", nullptr), 1) << host::Last().message;
    FreeString(AddNodeFeature(node, "f", "n", "1", 1, 0));
    EXPECT_EQ(SetNodeBBox(node, R"({"x":1,"y":2,"width":3,"height":4})"), 1);
  }
  EXPECT_NO_LAST_ERROR();
  return made;
}

inline void FreeMade(const Made& made) {
  host::FreeAll({made.page, made.page_again, made.line});
}

// The handles of `gone` beside the same handles of `deleted`.
inline std::vector<std::pair<uint64_t, uint64_t>> Pairs(const Made& gone,
                                                        const Made& deleted) {
  return {{gone.page, deleted.page},
          {gone.page_again, deleted.page_again},
          {gone.line, deleted.line}};
}

// Every read through a handle of `gone` answers, last error included, as
// the same read through the same handle of `deleted`.
inline void ExpectReadsAlike(const Made& gone, const Made& deleted) {
  for (const auto& [name, read] : NodeReads()) {
    for (const auto& [gone_node, deleted_node] : Pairs(gone, deleted)) {
      SCOPED_TRACE(name);
      std::string want = read(deleted_node);
      want += Error();
      std::string got = read(gone_node);
      got += Error();
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace node_reads

#endif  // MORVIX_TESTS_CAPI_NODE_READS_H_

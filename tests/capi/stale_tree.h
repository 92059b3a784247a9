// The small tree the tests of stale handles work on, written the same way
// whether it is read through a document or worked out by a model of the
// calls applied one after another:
//
//   R root
//     A block "A", index 0
//       X line "xray", index 0: tags "tg" t1 and t2, feature "f":"n" [1], a box
//         W word "w", index 0, a box
//       Y line "yank", index 1
//     B block "B", index 1
//       Z line "zulu", index 0
//
// and G, a line "ghost" under A that a rolled-back transaction created.
#ifndef MORVIX_TESTS_CAPI_STALE_TREE_H_
#define MORVIX_TESTS_CAPI_STALE_TREE_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace stale {

using host::Take;
using host::TakeArray;

// The nodes, in the order of their ids.
enum NodeName { kRoot, kA, kB, kX, kW, kY, kZ, kG, kNodeNames };
inline constexpr const char* kLetters[] = {"R", "A", "B", "X",
                                           "W", "Y", "Z", "G"};

// The ids of the stored nodes and of X's two tags.
struct Ids {
  int64_t node[kNodeNames] = {};
  int64_t t1 = 0;
  int64_t t2 = 0;
};

// A tag as the tests tell tags apart: t1, t2, or one made later.
struct Tag {
  int rank;  // 1: t1, 2: t2, 3: made later (tags are listed in id order)
  std::string name;
  std::string data;  // Base64 as GetNodeTags writes it, "" for none
};

inline std::string Label(const Tag& tag) {
  std::string out = (tag.rank == 1   ? "t1:"
                     : tag.rank == 2 ? "t2:"
                                     : "new:") +
                    tag.name;
  if (!tag.data.empty()) out += "=" + tag.data;
  return out;
}

// What a node holds: its row and its annotations.
struct Node {
  bool exists = false;
  int parent = -1;  // a NodeName, -1 for none
  int64_t index = -1;
  std::string type;
  std::string content;
  bool is_virtual = false;
  std::string confidence;  // "0.50", "" when unset
  std::vector<Tag> tags;
  std::string feature = "<null>";  // GetNodeFeatureValue of "f":"n"
  std::string box = "<null>";      // GetNodeBBox
};

struct Tree {
  Node nodes[kNodeNames];
};

// The box JSON as GetNodeBBox writes it.
inline std::string Box(int x, int y, int width, int height) {
  return "{\"height\":" + std::to_string(height) +
         ",\"width\":" + std::to_string(width) + ",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + "}";
}

inline std::string Confidence(double value) {
  return std::to_string(value).substr(0, 4);
}

// The tree as it is stored after the fixture is made.
inline Tree Fixture() {
  Tree t;
  auto set = [&](NodeName n, int parent, int64_t index, const char* type,
                 const char* content) {
    Node& node = t.nodes[n];
    node.exists = true;
    node.parent = parent;
    node.index = index;
    node.type = type;
    node.content = content;
  };
  set(kRoot, -1, -1, "root", "");
  set(kA, kRoot, 0, "block", "A");
  set(kB, kRoot, 1, "block", "B");
  set(kX, kA, 0, "line", "xray");
  set(kW, kX, 0, "word", "w");
  set(kY, kA, 1, "line", "yank");
  set(kZ, kB, 0, "line", "zulu");
  t.nodes[kX].tags = {{1, "tg", ""}, {2, "tg", ""}};
  t.nodes[kX].feature = "[1]";
  t.nodes[kX].box = Box(1, 2, 3, 4);
  t.nodes[kW].box = Box(10, 10, 5, 5);
  return t;
}

// The children of `parent` in child order (by index, then id).
inline std::vector<int> Children(const Tree& t, int parent) {
  std::vector<int> out;
  for (int n = 0; n < kNodeNames; ++n) {
    if (t.nodes[n].exists && t.nodes[n].parent == parent) out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
    return t.nodes[a].index < t.nodes[b].index;
  });
  return out;
}

inline void DeleteSubtree(Tree& t, int n) {
  if (!t.nodes[n].exists) return;
  for (int child : Children(t, n)) DeleteSubtree(t, child);
  t.nodes[n] = Node{};
}

// A node's annotations as one text.
inline std::string Annotations(const std::vector<std::string>& tags,
                               const std::string& feature,
                               const std::string& box) {
  std::string out = " tags[";
  for (size_t i = 0; i < tags.size(); ++i) out += (i ? " " : "") + tags[i];
  return out + "] f" + feature + " box" + box;
}

inline std::string Annotations(const Node& node) {
  std::vector<std::string> tags;
  for (const Tag& tag : node.tags) tags.push_back(Label(tag));
  return Annotations(tags, node.feature, node.box);
}

inline std::string Row(const std::string& type, const std::string& content,
                       int64_t index, bool is_virtual,
                       const std::string& confidence) {
  std::string out = type + "|" + content + "|" + std::to_string(index);
  if (is_virtual) out += "|virtual";
  if (!confidence.empty()) out += "|" + confidence;
  return out;
}

// The tree below `n`, a node a line, children indented.
inline void Render(const Tree& t, int n, int depth, std::string& out) {
  const Node& node = t.nodes[n];
  out += std::string(2 * depth, ' ') + kLetters[n] + " " +
         Row(node.type, node.content, node.index, node.is_virtual,
             node.confidence) +
         Annotations(node) + "\n";
  for (int child : Children(t, n)) Render(t, child, depth + 1, out);
}

inline std::string Render(const Tree& t) {
  std::string out;
  Render(t, kRoot, 0, out);
  return out;
}

// Reads through node handles.

inline std::string NameOf(const Ids& ids, int64_t id) {
  for (int n = 0; n < kNodeNames; ++n) {
    if (ids.node[n] == id && id != 0) return kLetters[n];
  }
  return "#" + std::to_string(id);
}

// The tags of GetNodeTags as labels.
inline std::vector<std::string> TagLabels(const Ids& ids,
                                          const std::string& json) {
  std::vector<std::string> out;
  const std::string start = "{\"id\":";
  for (size_t at = json.find(start); at != std::string::npos;) {
    const size_t next = json.find(start, at + 1);
    const std::string object = json.substr(at, next - at);
    at = next;
    Tag tag{3, "", ""};
    const int64_t id = std::stoll(object.substr(start.size()));
    if (id == ids.t1) tag.rank = 1;
    if (id == ids.t2) tag.rank = 2;
    auto text = [&](const char* key) {
      const std::string quoted = std::string("\"") + key + "\":\"";
      const size_t from = object.find(quoted);
      if (from == std::string::npos) return std::string();
      const size_t begin = from + quoted.size();
      return object.substr(begin, object.find('"', begin) - begin);
    };
    tag.name = text("name");
    tag.data = text("data");
    out.push_back(Label(tag));
  }
  if (out.empty() && json != "[]") out.push_back("unreadable:" + json);
  return out;
}

// A node's annotations read through its handle.
inline std::string ReadAnnotations(const Ids& ids, uint64_t node) {
  const std::string out = Annotations(TagLabels(ids, Take(GetNodeTags(node))),
                                      Take(GetNodeFeatureValue(node, "f", "n")),
                                      Take(GetNodeBBox(node)));
  ClearError();
  return out;
}

inline std::string ReadConfidence(uint64_t node) {
  return HasNodeConfidence(node) == 1 ? Confidence(GetNodeConfidence(node))
                                      : "";
}

inline void Read(const Ids& ids, uint64_t node, int depth, std::string& out) {
  out +=
      std::string(2 * depth, ' ') + NameOf(ids, GetNodeID(node)) + " " +
      Row(Take(GetNodeType(node)), Take(GetNodeContent(node)),
          GetNodeIndex(node), IsNodeVirtual(node) == 1, ReadConfidence(node)) +
      ReadAnnotations(ids, node) + "\n";
  int count = 0;
  for (uint64_t child : TakeArray(GetNodeChildren(node, &count), count)) {
    if (depth < 8) Read(ids, child, depth + 1, out);
    FreeHandle(child);
  }
  ClearError();
}

// The document's tree as its reads answer it, through new handles.
inline std::string ReadTree(const Ids& ids, uint64_t doc) {
  const uint64_t root = GetDocumentContentNode(doc);
  std::string out;
  if (root == 0) return "no root: " + host::Last().message;
  Read(ids, root, 0, out);
  FreeHandle(root);
  return out;
}

}  // namespace stale

#endif  // MORVIX_TESTS_CAPI_STALE_TREE_H_

// The writes the tests of stale handles make through a handle, each with a
// model of it: what it answers and how it leaves the file, worked out from
// the file as the write finds it (see stale_tree.h), and what a document
// whose labelling cache holds an older snapshot of the file reads after it.
#ifndef MORVIX_TESTS_CAPI_STALE_WRITES_H_
#define MORVIX_TESTS_CAPI_STALE_WRITES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "stale_tree.h"

namespace stale {

inline constexpr char kNoRows[] = "sql: no rows in result set";
// The start of every refusal of an unknown handle ("invalid node handle",
// "invalid child handle at index 0", ...).
inline constexpr char kUnknownHandle[] = "invalid ";
// {"u":1}, as GetNodeTags writes a tag's data.
inline constexpr char kUpdatedData[] = "eyJ1IjoxfQ==";

// The handles a case works with.
struct Handles {
  uint64_t d1 = 0;  // the document whose handle goes stale
  uint64_t d2 = 0;  // a second connection to the file
  uint64_t a = 0;   // A, B, and two handles of X, through d1
  uint64_t b = 0;
  uint64_t s = 0;  // the handle made stale: X's, or G's
  uint64_t s2 = 0;
  uint64_t b2 = 0;  // B and X through d2
  uint64_t x2 = 0;
  std::vector<uint64_t> owned;
  std::vector<std::string>* wrong = nullptr;
};

// The stale handle's node and the fields its object holds.
struct View {
  int subject = kX;
  Node node;
  // The handle's row is gone after a rollback (its node created in the
  // rolled-back transaction, or deleted once the handle had read or changed
  // it in one): it answers as an unknown handle.
  bool gone = false;
};

// The row fields a write stores.
enum RowField : unsigned {
  kParent = 1,
  kIndex = 2,
  kType = 4,
  kContent = 8,
  kVirtual = 16,
  kConfidence = 32,
};

// What a write answers and what it stores, as a model of it.
struct Outcome {
  bool ok = true;
  std::string error;  // a part of the message a refusal records
  unsigned row = 0;   // the subject's row fields stored
  // Whether it stores its annotation key (see Write), when it succeeds.
  bool stores_key = true;
};

inline Outcome Refused(const std::string& error) { return {false, error}; }

// The answer to a write through a handle whose node is not stored: a
// deleted node answers as the call answers for a deleted node (a gone one
// never gets there, see Write::lists_it).
inline Outcome Gone(const View&, const Outcome& deleted) { return deleted; }

// Whether the stale handle's node is stored in `file`.
inline bool Stored(const Tree& file, const View& v) {
  return v.subject != kG && file.nodes[v.subject].exists;
}

// Moves X under B at `index`, as the file and the handle then hold it.
inline Outcome Placed(Tree& file, View& v, int64_t index) {
  file.nodes[kX].parent = kB;
  file.nodes[kX].index = index;
  v.node.parent = kB;
  v.node.index = index;
  return {.row = kParent | kIndex};
}

// The first tag "tg" of X as the file holds it.
inline Tag* FirstTg(Tree& file) {
  for (Tag& tag : file.nodes[kX].tags) {
    if (tag.name == "tg") return &tag;
  }
  return nullptr;
}

// A write through the stale handle, and its model: the file as the write
// leaves it, from the file as it found it.
struct Write {
  const char* name;
  int (*call)(Handles&);  // 1 for success
  Outcome (*model)(Tree& file, View& view);
  // The annotation key of the subject that it reads from the file and
  // writes: "tg" or "tn" for the tags of that name, "feature", "box".
  const char* key = "";
  bool frees_handle = false;
  // The handle is one of a list that passes over unknown handles: a gone
  // handle is modelled as a node that is not stored. Every other write
  // through a gone handle is refused as through an unknown handle, and
  // stores nothing.
  bool lists_it = false;
};

inline const Write kWrites[] = {
    {"RemoveNodeChild", [](Handles& h) { return RemoveNodeChild(h.a, h.s); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v) || f.nodes[kX].parent != kA) {
         return Refused("is not a child of node");
       }
       DeleteSubtree(f, kX);
       return {};
     }},
    {"DeleteNodeChildren to delete",
     [](Handles& h) {
       const uint64_t list[] = {h.s};
       return DeleteNodeChildren(h.a, list, 1, nullptr, 0);
     },
     [](Tree& f, View& v) -> Outcome {
       if (Stored(f, v) && f.nodes[kX].parent == kA) DeleteSubtree(f, kX);
       return {};
     },
     "", false, true},
    {"DeleteNodeChildren to keep",
     [](Handles& h) {
       const uint64_t list[] = {h.s};
       return DeleteNodeChildren(h.a, nullptr, 0, list, 1);
     },
     [](Tree& f, View& v) -> Outcome {
       for (int child : Children(f, kA)) {
         if (!(Stored(f, v) && child == kX)) DeleteSubtree(f, child);
       }
       return {};
     },
     "", false, true},
    {"DeleteContentNode", [](Handles& h) { return DeleteContentNode(h.s); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Refused(kNoRows);
       DeleteSubtree(f, kX);
       return {};
     },
     "", true},
    {"ReparentNode", [](Handles& h) { return ReparentNode(h.s, h.b, 5); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Refused(kNoRows);
       return Placed(f, v, 5);
     }},
    {"AddNodeChild", [](Handles& h) { return AddNodeChild(h.b, h.s, -1); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Refused(kNoRows);
       int64_t last = -1;
       for (int child : Children(f, kB)) {
         last = std::max(last, f.nodes[child].index);
       }
       return Placed(f, v, last + 1);
     }},
    {"AdoptNodeChildren replacing",
     [](Handles& h) {
       const uint64_t list[] = {h.s};
       return AdoptNodeChildren(h.b, list, 1, 1);
     },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Refused(kNoRows);
       for (int child : Children(f, kB)) {
         if (child != kX) DeleteSubtree(f, child);
       }
       return Placed(f, v, 0);
     }},
    {"SetNodeContent", [](Handles& h) { return SetNodeContent(h.s, "new"); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Refused(kNoRows);
       f.nodes[kX].content = v.node.content = "new";
       return {.row = kContent};
     }},
    {"SetNodeType, then SetNodeVirtual",
     [](Handles& h) {
       return SetNodeType(h.s, "tnew") == 1 ? SetNodeVirtual(h.s, 1) : 0;
     },
     [](Tree& f, View& v) -> Outcome {
       v.node.type = "tnew";
       if (!Stored(f, v)) return Refused(kNoRows);
       f.nodes[kX].type = "tnew";
       f.nodes[kX].is_virtual = v.node.is_virtual = true;
       return {.row = kType | kVirtual};
     }},
    {"SetNodeConfidence",
     [](Handles& h) { return SetNodeConfidence(h.s, 0.5); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Refused(kNoRows);
       f.nodes[kX].confidence = v.node.confidence = "0.50";
       return {.row = kConfidence};
     }},
    {"SetNodeIndex, then SetNodeConfidence",
     [](Handles& h) {
       return SetNodeIndex(h.s, 7) == 1 ? SetNodeConfidence(h.s, 0.5) : 0;
     },
     [](Tree& f, View& v) -> Outcome {
       v.node.index = 7;
       if (!Stored(f, v)) return Refused(kNoRows);
       f.nodes[kX].index = 7;
       f.nodes[kX].confidence = v.node.confidence = "0.50";
       return {.row = kIndex | kConfidence};
     }},
    {"SetNodeContentParts",
     [](Handles& h) { return SetNodeContentParts(h.s, R"(["parts"])"); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v))
         return Gone(v, Refused("failed to set content parts"));
       f.nodes[kX].content = "parts";  // the handle's object keeps its own
       return {.row = kContent};
     }},
    {"TagNode", [](Handles& h) { return TagNode(h.s, "tn", nullptr); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, Refused("failed to link tag to node"));
       f.nodes[kX].tags.push_back({3, "tn", ""});
       return {};
     },
     "tn"},
    {"RemoveNodeTag", [](Handles& h) { return RemoveNodeTag(h.s, "tg"); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, Refused("tag 'tg' not found"));
       Tag* first = FirstTg(f);
       if (first == nullptr) return Refused("tag 'tg' not found");
       f.nodes[kX].tags.erase(f.nodes[kX].tags.begin() +
                              (first - f.nodes[kX].tags.data()));
       return {};
     },
     "tg"},
    {"UpdateNodeTag",
     [](Handles& h) { return UpdateNodeTag(h.s, "tg", R"({"u":1})"); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, Refused("tag 'tg' not found"));
       Tag* first = FirstTg(f);
       if (first == nullptr) return Refused("tag 'tg' not found");
       first->data = kUpdatedData;
       return {};
     },
     "tg"},
    {"AddNodeFeature",
     [](Handles& h) {
       char* json = AddNodeFeature(h.s, "f", "n", "2", 1, 0);
       FreeString(json);
       return json != nullptr ? 1 : 0;
     },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v))
         return Gone(v, Refused("failed to add feature to node"));
       std::string& list = f.nodes[kX].feature;
       list =
           list == "<null>" ? "[2]" : list.substr(0, list.size() - 1) + ",2]";
       return {};
     },
     "feature"},
    {"RemoveNodeFeature",
     [](Handles& h) { return RemoveNodeFeature(h.s, "f", "n"); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, Outcome{});
       f.nodes[kX].feature = "<null>";
       return {};
     },
     "feature"},
    {"SetNodeBBox",
     [](Handles& h) { return SetNodeBBox(h.s, Box(0, 0, 9, 9).c_str()); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, Refused("failed to set bounding box"));
       f.nodes[kX].box = Box(0, 0, 9, 9);
       return {};
     },
     "box"},
    {"ClearNodeBBox", [](Handles& h) { return ClearNodeBBox(h.s); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, Outcome{});
       f.nodes[kX].box = "<null>";
       return {};
     },
     "box"},
    {"SetBboxFromChildren", [](Handles& h) { return SetBboxFromChildren(h.s); },
     [](Tree& f, View& v) -> Outcome {
       if (!Stored(f, v)) return Gone(v, {.stores_key = false});
       // W is X's only child, and the only box below it; without it
       // nothing is stored.
       if (!f.nodes[kW].exists) return {.stores_key = false};
       f.nodes[kX].box = f.nodes[kW].box;
       return {};
     },
     "box"},
};

// The subject's annotation `key` in `mine` as `after` holds it.
inline void TakeKey(const Tree& after, int subject, const std::string& key,
                    Tree& mine) {
  if (key.empty() || subject == kG || !mine.nodes[subject].exists) return;
  const Node& a = after.nodes[subject];  // none of it when not stored
  Node& m = mine.nodes[subject];
  if (key == "feature") {
    m.feature = a.feature;
  } else if (key == "box") {
    m.box = a.box;
  } else {
    std::vector<Tag> tags;
    for (const Tag& tag : m.tags) {
      if (tag.name != key) tags.push_back(tag);
    }
    for (const Tag& tag : a.tags) {
      if (tag.name == key) tags.push_back(tag);
    }
    std::stable_sort(tags.begin(), tags.end(), [](const Tag& x, const Tag& y) {
      return x.rank < y.rank;
    });
    m.tags = tags;
  }
}

// What the document whose labelling cache holds the file as it was before
// another connection's change reads after its own write: the nodes the
// write deleted are gone, and the subject holds what the write stored of it
// (`after` is the file once written) and what it held before otherwise.
inline void TakeOwnWrite(const Tree& before, const Tree& after, int subject,
                         const Outcome& o, const std::string& key, Tree& mine) {
  for (int n = 0; n < kNodeNames; ++n) {
    if (before.nodes[n].exists && !after.nodes[n].exists) {
      DeleteSubtree(mine, n);
    }
  }
  if (o.stores_key) TakeKey(after, subject, key, mine);
  if (subject == kG || !after.nodes[subject].exists) return;
  const Node& a = after.nodes[subject];
  Node& m = mine.nodes[subject];
  if (o.row & kParent) m.parent = a.parent;
  if (o.row & kIndex) m.index = a.index;
  if (o.row & kType) m.type = a.type;
  if (o.row & kContent) m.content = a.content;
  if (o.row & kVirtual) m.is_virtual = a.is_virtual;
  if (o.row & kConfidence) m.confidence = a.confidence;
}

}  // namespace stale

#endif  // MORVIX_TESTS_CAPI_STALE_WRITES_H_

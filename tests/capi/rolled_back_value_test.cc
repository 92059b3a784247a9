// A value written in a rolled-back transaction is never answered, whatever
// happens to its node afterwards. Every way a row changes in a host
// transaction, then every way it is gone or changed after the rollback,
// with and without the labelling preload, in both journal modes: every read
// through every handle of the row answers what the file holds or held
// outside that transaction, or (where the row is gone) as an unknown
// handle, and never another handle's type or index changed in memory only.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host.h"
#include "shared_file_fixture.h"

namespace {

using host::Take;

// The reads of a node's own fields, each "value" or "value !message".
std::vector<std::string> Reads(uint64_t node) {
  std::vector<std::string> out;
  auto add = [&](const std::string& value) {
    const host::LastError error = host::Last();
    ClearError();
    out.push_back(error.code == 0 ? value : value + " !" + error.message);
  };
  add(Take(GetNodeType(node)));
  add(Take(GetNodeContent(node)));
  add(std::to_string(GetNodeIndex(node)));
  add(std::to_string(IsNodeVirtual(node)));
  add(HasNodeConfidence(node) == 1 ? std::to_string(GetNodeConfidence(node))
                                   : "none");
  const uint64_t parent = GetNodeParent(node);
  add(std::to_string(parent != 0 ? GetNodeID(parent) : 0));
  FreeHandle(parent);
  return out;
}
constexpr const char* kFieldNames[] = {"type",    "content",    "index",
                                       "virtual", "confidence", "parent id"};

// The node rows of a case: a block P under the root, its child A (the row
// that changes) and A's sibling S after it.
struct Rows {
  uint64_t p = 0;
  int p_id = 0;
  int a_id = 0;
};

// The handles of A: read before the transaction and left alone, the one
// that changes A in it, one with a type and an index changed in memory
// only before it (never written), and one read inside it after the change.
struct Handles {
  uint64_t before = 0, writer = 0, pending = 0, inside = 0;
};

struct Change {
  const char* name;
  // Before the transaction (the row exists, unless `creates`).
  std::function<void(Handles&)> ahead = [](Handles&) {};
  std::function<void(uint64_t doc, const Rows&, Handles&)> during;
  bool creates = false;
};

struct Event {
  const char* name;
  // After the rollback: deletes or changes the row that holds A's id.
  std::function<void(uint64_t doc, uint64_t other, const Rows&, Handles&)> run;
  bool deletes = true;
};

class RolledBackValueTest
    : public host::SharedFile,
      public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenTwice(std::get<0>(GetParam())));
  }
};

TEST_P(RolledBackValueTest, IsNeverAnswered) {
  const bool preload = std::get<1>(GetParam());
  const std::vector<Change> changes = {
      {.name = "fields written",
       .during =
           [](uint64_t, const Rows&, Handles& h) {
             SetNodeType(h.writer, "tdraft");
             SetNodeContent(h.writer, "rolled");
             SetNodeConfidence(h.writer, 0.75);
           }},
      {.name = "a field changed in memory, then written",
       .ahead = [](Handles& h) { SetNodeIndex(h.writer, 7); },
       .during = [](uint64_t, const Rows&,
                    Handles& h) { SetNodeVirtual(h.writer, 1); }},
      {.name = "moved up by a sibling inserted before it",
       .during =
           [](uint64_t, const Rows& r, Handles&) {
             FreeHandle(AddChildContent(r.p, "line", "rolled", 0));
           }},
      {.name = "its content parts",
       .during =
           [](uint64_t, const Rows&, Handles& h) {
             SetNodeContentParts(h.writer, R"(["rolled"])");
           }},
      {.name = "moved",
       .during =
           [](uint64_t doc, const Rows&, Handles& h) {
             const uint64_t root = GetDocumentContentNode(doc);
             ReparentNode(h.writer, root, 5);
             FreeHandle(root);
           }},
      {.name = "created in it",
       .during =
           [](uint64_t, const Rows& r, Handles& h) {
             h.writer = AddChildContent(r.p, "tdraft", "rolled", -1);
           },
       .creates = true},
  };
  auto by_id = [](uint64_t doc, int id) { return GetNodeByNumericID(doc, id); };
  const std::vector<Event> events = {
      {"deleted through the writing handle",
       [](uint64_t, uint64_t, const Rows&, Handles& h) {
         if (DeleteContentNode(h.writer) == 1) h.writer = 0;
       }},
      {"deleted through another handle",
       [&](uint64_t doc, uint64_t, const Rows& r, Handles&) {
         const uint64_t n = by_id(doc, r.a_id);
         DeleteContentNode(n);
         FreeHandle(n);
       }},
      {"deleted through the handle read inside",
       [](uint64_t, uint64_t, const Rows&, Handles& h) {
         if (DeleteContentNode(h.inside) == 1) h.inside = 0;
       }},
      {"its parent's subtree deleted",
       [&](uint64_t doc, uint64_t, const Rows& r, Handles&) {
         const uint64_t p = by_id(doc, r.p_id);
         DeleteContentNode(p);
         FreeHandle(p);
       }},
      {"its parent's children deleted",
       [](uint64_t, uint64_t, const Rows& r, Handles&) {
         DeleteNodeChildren(r.p, nullptr, 0, nullptr, 0);
       }},
      {"deleted by another connection",
       [&](uint64_t, uint64_t other, const Rows& r, Handles&) {
         const uint64_t n = by_id(other, r.a_id);
         DeleteContentNode(n);
         FreeHandle(n);
       }},
      {"changed by another connection",
       [&](uint64_t, uint64_t other, const Rows& r, Handles&) {
         const uint64_t n = by_id(other, r.a_id);
         SetNodeContent(n, "other");
         FreeHandle(n);
       },
       false},
      {"changed through another handle",
       [&](uint64_t doc, uint64_t, const Rows& r, Handles&) {
         const uint64_t n = by_id(doc, r.a_id);
         SetNodeContent(n, "other");
         FreeHandle(n);
       },
       false},
  };
  const uint64_t doc = docs_[0];
  const uint64_t other = docs_[1];
  for (const Change& change : changes) {
    for (const Event& event : events) {
      SCOPED_TRACE(std::string(change.name) + ", then " + event.name);
      Rows r;
      r.p = AddChildContent(roots_[0], "block", "P", -1);
      ASSERT_NE(r.p, 0u) << host::Last().message;
      r.p_id = GetNodeID(r.p);
      Handles h;
      uint64_t sibling = 0;
      if (!change.creates) {
        h.writer = AddChildContent(r.p, "line", "a0", -1);
        r.a_id = GetNodeID(h.writer);
        h.before = by_id(doc, r.a_id);
        h.pending = by_id(doc, r.a_id);
        ASSERT_EQ(SetNodeType(h.pending, "tpend"), 1);
        ASSERT_EQ(SetNodeIndex(h.pending, 3), 1);
      }
      sibling = AddChildContent(r.p, "line", "s0", -1);
      change.ahead(h);
      ASSERT_EQ(BeginTransaction(doc), 1) << host::Last().message;
      change.during(doc, r, h);
      if (change.creates) r.a_id = GetNodeID(h.writer);
      ASSERT_NE(r.a_id, 0);
      h.inside = by_id(doc, r.a_id);
      ASSERT_EQ(RollbackTransaction(doc), 1) << host::Last().message;
      ClearError();
      if (preload) ASSERT_EQ(PreloadForLabelling(doc), 0);
      if (change.creates) {
        // A new node takes the rolled-back node's id.
        const uint64_t taker = AddChildContent(r.p, "word", "taker", -1);
        ASSERT_EQ(GetNodeID(taker), r.a_id);
        FreeHandle(taker);
      }
      event.run(doc, other, r, h);
      ClearError();

      // What each field may answer: what the file held before the
      // transaction or after the event, each handle's own type and index
      // changed in memory only, or (where the row may be gone) the answer
      // of an unknown handle or of a deleted node's.
      const std::vector<std::set<std::string>> file = {
          {"line"}, {"a0", "other"}, {"0"},
          {"0"},    {"none"},        {std::to_string(r.p_id)}};
      const uint64_t unknown = by_id(doc, r.p_id);
      FreeHandle(unknown);
      const std::vector<std::string> unknown_reads = Reads(unknown);
      const bool may_be_gone = event.deletes || change.creates;
      for (const auto& [name, handle] :
           {std::pair{"before", h.before}, std::pair{"writer", h.writer},
            std::pair{"pending", h.pending}, std::pair{"inside", h.inside}}) {
        if (handle == 0) continue;
        SCOPED_TRACE(std::string("the handle ") + name);
        const std::vector<std::string> got = Reads(handle);
        for (size_t f = 0; f < got.size(); ++f) {
          if (change.creates) {
            // Gone, whatever took its id.
            EXPECT_EQ(got[f], unknown_reads[f]) << kFieldNames[f];
            continue;
          }
          std::set<std::string> allowed = file[f];
          if (handle == h.pending && f == 0) allowed.insert("tpend");
          if (handle == h.pending && f == 2) allowed.insert("3");
          if (may_be_gone) allowed.insert(unknown_reads[f]);
          // A handle of a deleted row that kept its fields reads no parent.
          if (event.deletes && f == 5) {
            allowed.insert("0 !sql: no rows in result set");
          }
          EXPECT_TRUE(allowed.contains(got[f]))
              << kFieldNames[f] << " answered " << got[f];
        }
      }
      host::FreeAll({r.p, sibling, h.before, h.writer, h.pending, h.inside});
      if (preload) ClearLabellingCache(doc);
      ClearError();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    JournalModes, RolledBackValueTest,
    ::testing::Combine(::testing::Values("wal", "delete"), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
      return std::string(std::get<0>(info.param)) +
             (std::get<1>(info.param) ? "_preloaded" : "_plain");
    });

}  // namespace

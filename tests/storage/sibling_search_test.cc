// Sibling search over layouts of sibling indexes (absent, negative, tied,
// mixed) and type, text and virtual patterns, on a shared file, with the
// labelling cache loaded, and on a working copy (where a walk from sibling to
// sibling reuses what the last step read while nothing is written): every
// step answers what a reading of all siblings in sibling order would.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage_fixture.h"

namespace morvix::storage {
namespace {

struct SiblingShape {
  std::optional<int64_t> idx;
  const char* type = "w";
  const char* text = "t";
  bool is_virtual = false;
  // A second part at position 1 holding this text (the node's text is then
  // the two joined).
  const char* extra = nullptr;
};

struct SiblingLayout {
  const char* name;
  std::vector<SiblingShape> siblings;  // created in this order (ids ascending)
};

struct SiblingFilter {
  const char* pattern;
  bool skip_virtual;
  bool include_empty;
};

enum class SiblingMode { kDatabase, kLoaded, kWorkingCopy };

class SiblingSearchTest : public StorageTest,
                          public ::testing::WithParamInterface<SiblingMode> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    if (GetParam() != SiblingMode::kWorkingCopy) return;
    ASSERT_THAT(conn_->Close(), testkit::IsOk());
    auto copy = db::Connection::Open(path_, {.working_copy = true});
    ASSERT_THAT(copy, testkit::IsOk());
    conn_ = *copy;
    nodes_ = NodesOver(conn_);
  }
};

TEST_P(SiblingSearchTest, EveryStepMatchesTheSiblingOrder) {
  const std::vector<SiblingLayout> layouts = {
      {"absent", {{}, {}, {.text = ""}, {}}},
      {"negative", {{3}, {-5}, {0}, {-1}, {-9223372036854775807}}},
      {"tied", {{2}, {1}, {2}, {2, "p"}, {1}, {-1}}},
      {"mixed", {{3}, {}, {-2}, {3}, {}, {0, "p"}}},
      {"patterns",
       {{0, "w", ""},
        {1, "note"},
        {2, "w", "t", true},
        {3, "w", "", false, "late"},
        {4, "p", ""},
        {},
        {5, "wide"},
        {6, "w", "", true}}},
  };
  const std::vector<SiblingFilter> filters = {
      {"", false, true}, {"", false, false}, {"", true, false},
      {"^w$", false, false}, {"w", true, true}, {"^(p|note)$", false, true},
  };
  for (const SiblingLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const int64_t parent = AddNode("doc", "");
    // A node elsewhere in the tree, so that other parents' children never
    // count.
    AddNode("w", "elsewhere", AddNode("doc", ""), 0);
    std::vector<model::NodeRecord> made;
    for (const SiblingShape& sibling : layout.siblings) {
      model::NodeRecord node{.Type = sibling.type, .Content = sibling.text};
      node.Row.ParentID = parent;
      node.Row.Idx = sibling.idx;
      node.Row.Virtual = sibling.is_virtual ? 1 : 0;
      ASSERT_THAT(nodes_->Create(node), testkit::IsOk());
      if (sibling.extra != nullptr) {
        Exec("INSERT INTO mrvx_content_node_parts (content_node_id, pos, "
             "content) VALUES (" + std::to_string(node.Row.ID) + ", 1, '" +
             sibling.extra + "')");
        node.Content = std::string(sibling.text) + sibling.extra;
      }
      made.push_back(node);
    }
    if (GetParam() == SiblingMode::kLoaded) {
      ASSERT_THAT(nodes_->PreloadCache(), testkit::IsOk());
    }

    // Sibling order: no index first, then index ascending, then id.
    std::vector<model::NodeRecord> order = made;
    std::stable_sort(order.begin(), order.end(), [](const auto& a,
                                                    const auto& b) {
      if (a.Row.Idx != b.Row.Idx) {
        return !a.Row.Idx.has_value() ||
               (b.Row.Idx.has_value() && *a.Row.Idx < *b.Row.Idx);
      }
      return a.Row.ID < b.Row.ID;
    });
    for (const SiblingFilter& f : filters) {
      SCOPED_TRACE(f.pattern);
      SCOPED_TRACE(f.skip_virtual);
      SCOPED_TRACE(f.include_empty);
      auto passes = [&](const model::NodeRecord& n) {
        const std::string type = n.Type;
        const bool type_ok =
            *f.pattern == '\0' ||
            (std::string(f.pattern) == "w" ? type.find('w') != std::string::npos
             : std::string(f.pattern) == "^w$" ? type == "w"
                                               : type == "p" || type == "note");
        return type_ok && !(f.skip_virtual && n.Row.Virtual == 1) &&
               (f.include_empty || !n.Content.empty());
      };
      for (size_t i = 0; i < order.size(); ++i) {
        std::optional<int64_t> want_next, want_previous;
        for (size_t j = i + 1; j < order.size() && !want_next; ++j) {
          if (passes(order[j])) want_next = order[j].Row.ID;
        }
        for (size_t j = i; j-- > 0 && !want_previous;) {
          if (passes(order[j])) want_previous = order[j].Row.ID;
        }
        const int64_t from = order[i].Row.ID;
        SCOPED_TRACE(from);
        auto next = nodes_->NextNode(from, f.pattern, f.skip_virtual,
                                     f.include_empty, 0);
        auto previous = nodes_->PreviousNode(from, f.pattern, f.skip_virtual,
                                             f.include_empty, 0);
        ASSERT_THAT(next, testkit::IsOk());
        ASSERT_THAT(previous, testkit::IsOk());
        EXPECT_EQ(next->has_value() ? std::optional((*next)->Row.ID)
                                    : std::nullopt,
                  want_next);
        EXPECT_EQ(previous->has_value() ? std::optional((*previous)->Row.ID)
                                        : std::nullopt,
                  want_previous);
        if (next->has_value() && want_next.has_value()) {
          const auto& expected = *std::find_if(
              made.begin(), made.end(),
              [&](const auto& n) { return n.Row.ID == *want_next; });
          EXPECT_EQ((*next)->Content.str(), expected.Content.str());
          EXPECT_EQ((*next)->Type, expected.Type);
        }
      }
      // Step by step from the first sibling to the end, as a host walks.
      std::vector<int64_t> want_walk, walked;
      for (size_t j = 1; j < order.size(); ++j) {
        if (passes(order[j])) want_walk.push_back(order[j].Row.ID);
      }
      for (int64_t at = order.front().Row.ID;;) {
        auto next = nodes_->NextNode(at, f.pattern, f.skip_virtual,
                                     f.include_empty, 0);
        ASSERT_THAT(next, testkit::IsOk());
        if (!next->has_value()) break;
        at = (*next)->Row.ID;
        walked.push_back(at);
      }
      EXPECT_EQ(walked, want_walk);
    }
  }
}

// A step after a write starts from the node as stored now, not as the
// previous step found it.
TEST_P(SiblingSearchTest, StepAfterAWriteSeesTheNodeAsStored) {
  const int64_t parent = AddNode("doc", "");
  const int64_t a = AddNode("w", "a", parent, 0);
  const int64_t b = AddNode("w", "b", parent, 1);
  const int64_t c = AddNode("w", "c", parent, 2);
  if (GetParam() == SiblingMode::kLoaded) {
    ASSERT_THAT(nodes_->PreloadCache(), testkit::IsOk());
  }
  auto first = nodes_->NextNode(a, "", false, true, 0);
  ASSERT_THAT(first, testkit::IsOk());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->Row.ID, b);
  model::NodeRecord moved = **first;
  moved.Row.Idx = 5;  // b now comes after c
  ASSERT_THAT(nodes_->Update(moved), testkit::IsOk());
  auto after_b = nodes_->NextNode(b, "", false, true, 0);
  ASSERT_THAT(after_b, testkit::IsOk());
  EXPECT_FALSE(after_b->has_value());
  auto before_b = nodes_->PreviousNode(b, "", false, true, 0);
  ASSERT_THAT(before_b, testkit::IsOk());
  ASSERT_TRUE(before_b->has_value());
  EXPECT_EQ((*before_b)->Row.ID, c);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SiblingSearchTest,
    ::testing::Values(SiblingMode::kDatabase, SiblingMode::kLoaded,
                      SiblingMode::kWorkingCopy),
    [](const auto& info) {
      switch (info.param) {
        case SiblingMode::kDatabase:
          return "Database";
        case SiblingMode::kLoaded:
          return "Loaded";
        case SiblingMode::kWorkingCopy:
          return "WorkingCopy";
      }
      return "";
    });

}  // namespace
}  // namespace morvix::storage

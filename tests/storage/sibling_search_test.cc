// Sibling search over layouts of sibling indexes (absent, negative, tied,
// mixed) and type, text and virtual patterns, with and without the labelling
// cache: every step answers what a reading of all siblings in sibling order
// would.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage_fixture.h"

namespace morvix::storage {
namespace {

struct SiblingSpec {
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
  std::vector<SiblingSpec> siblings;  // created in this order (ids ascending)
};

struct SiblingFilter {
  const char* pattern;
  bool skip_virtual;
  bool include_empty;
};

class SiblingSearchTest : public StorageTest,
                          public ::testing::WithParamInterface<bool> {};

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
    for (const SiblingSpec& spec : layout.siblings) {
      model::NodeRecord node{.Type = spec.type, .Content = spec.text};
      node.Row.ParentID = parent;
      node.Row.Idx = spec.idx;
      node.Row.Virtual = spec.is_virtual ? 1 : 0;
      ASSERT_THAT(nodes_->Create(node), testing::IsOk());
      if (spec.extra != nullptr) {
        Exec("INSERT INTO mrvx_content_node_parts (content_node_id, pos, "
             "content) VALUES (" + std::to_string(node.Row.ID) + ", 1, '" +
             spec.extra + "')");
        node.Content = std::string(spec.text) + spec.extra;
      }
      made.push_back(node);
    }
    if (GetParam()) ASSERT_THAT(nodes_->PreloadCache(), testing::IsOk());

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
        ASSERT_THAT(next, testing::IsOk());
        ASSERT_THAT(previous, testing::IsOk());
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
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CacheLoadedOrNot, SiblingSearchTest,
                         ::testing::Bool(), [](const auto& info) {
                           return info.param ? "Loaded" : "Database";
                         });

}  // namespace
}  // namespace morvix::storage

// Tags, features and boxes used from several threads at once, with the
// labelling caches loaded and dropped meanwhile. Also run under
// ThreadSanitizer (scripts/test), which reports any race they provoke.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

namespace {

using host::Take;

TEST(AnnotationConcurrencyTest, TaggingWhileCachesComeAndGo) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 40;
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  std::vector<uint64_t> nodes;
  for (int i = 0; i < kWriters; ++i) {
    nodes.push_back(AddChildContent(root, "line", "x", -1));
    ASSERT_NE(nodes.back(), 0u);
  }
  std::atomic<bool> go{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const uint64_t mine = nodes[t];
      const uint64_t other = nodes[(t + 1) % kWriters];
      for (int i = 0; i < kRounds; ++i) {
        if (TagNode(mine, "t", R"({"value":"v"})") != 1) ++bad;
        if (Take(AddNodeFeature(mine, "f", "k", "1", 1, 0)) == "<null>") ++bad;
        const std::string box =
            "{\"x\":0,\"y\":0,\"width\":" + std::to_string(i) +
            ",\"height\":1}";
        if (SetNodeBBox(mine, box.c_str()) != 1) ++bad;
        if (Take(GetAllNodeFeatures(other)) == "<null>") ++bad;
        if (Take(GetTagsByPrefix(doc, "t")) == "<null>") ++bad;
      }
    });
  }
  threads.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      if (PreloadForLabelling(doc) != 0) ++bad;
      if (ClearLabellingCache(doc) != 0) ++bad;
    }
  });
  go.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0) << host::Last().message;

  ASSERT_EQ(PreloadForLabelling(doc), 0);
  std::string ones = "[1";
  for (int i = 1; i < kRounds; ++i) ones += ",1";
  ones += "]";
  for (uint64_t node : nodes) {
    const std::string tags = Take(GetNodeTags(node));
    int count = 0;
    for (size_t at = tags.find("\"name\""); at != std::string::npos;
         at = tags.find("\"name\"", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, kRounds);
    EXPECT_EQ(Take(GetNodeFeatureValue(node, "f", "k")), ones);
    FreeHandle(node);
  }
  FreeHandle(root);
  CloseDocument(doc);
}

// Whether the feature JSON `json` holds a list of values whose last value
// is `value` ("...,<value>]}" or "[<value>]}").
bool ListEndsWith(const std::string& json, const std::string& value) {
  const std::string tail = value + "]}";
  if (json.size() <= tail.size() ||
      json.compare(json.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const char before = json[json.size() - tail.size() - 1];
  return before == '[' || before == ',';
}

// One thread appends to a feature while another takes the feature off the
// node again and again: every append succeeds, and answers the list it
// stored, which ends with the value it appended.
TEST(AnnotationConcurrencyTest, AppendAnswersWhileAnotherThreadRemovesTheKey) {
  constexpr int kAppends = 2000;
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t node = AddChildContent(root, "line", "x", -1);
  ASSERT_NE(node, 0u);
  std::atomic<bool> appending{true};
  std::atomic<int> removals{0};
  std::vector<std::string> wrong;
  std::thread remover([&] {
    while (appending.load()) {
      if (RemoveNodeFeature(node, "t", "k") == 1) ++removals;
    }
  });
  for (int i = 0; i < kAppends; ++i) {
    const std::string value = std::to_string(i);
    const std::string got =
        Take(AddNodeFeature(node, "t", "k", value.c_str(), 1, 0));
    if (!ListEndsWith(got, value) && wrong.size() < 5) {
      wrong.push_back(got == "<null>" ? host::Last().message : got);
    }
  }
  appending.store(false);
  remover.join();
  EXPECT_EQ(wrong, std::vector<std::string>());
  EXPECT_GT(removals.load(), 0);
  host::FreeAll({node, root});
  CloseDocument(doc);
}

}  // namespace

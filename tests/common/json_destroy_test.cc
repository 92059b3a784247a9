// JSON values are destroyed leaves first without allocating (see
// common/json_destroy.cc): every shape, however deep or wide, goes whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace morvix {
namespace {

using Json = nlohmann::json;

// A list inside a map inside a list ... `depth` levels deep, with a text and
// a number beside each level.
Json Chain(int depth) {
  Json value = "leaf";
  for (int i = 0; i < depth; ++i) {
    Json level = i % 2 == 0 ? Json::array({std::move(value), i, "text"})
                            : Json::object({{"next", std::move(value)},
                                            {"n", i},
                                            {"s", std::string(40, 'x')}});
    value = std::move(level);
  }
  return value;
}

TEST(JsonDestroyTest, DestroysEveryShape) {
  // Under the address sanitizer a leak or a double free fails the test.
  for (int depth : {0, 1, 31, 32, 33, 64, 65, 2047, 2048, 2049, 20000}) {
    SCOPED_TRACE(depth);
    Json chain = Chain(depth);
    EXPECT_EQ(chain.is_string(), depth == 0);
  }
  Json wide = Json::array();
  for (int i = 0; i < 1000; ++i) {
    wide.push_back(Json::object({{"a", Chain(i % 70)},
                                 {"b", Json::array()},
                                 {"c", Json::object()},
                                 {"d", i}}));
  }
  Json copy = wide;
  EXPECT_EQ(copy, wide);
  wide = Json::binary({1, 2, 3});
  copy.clear();
  EXPECT_TRUE(copy.empty());
}

}  // namespace
}  // namespace morvix

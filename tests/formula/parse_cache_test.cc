/*
 * Checks that ParseCache returns one shared tree for the same text, stores no failed parse and
 * stays bounded. The first two tests compare sizes with a count taken beforehand, so they hold
 * whatever the cache starts with.
 */
#include "formula/parse_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace morvix::formula {
namespace {

TEST(ParseCacheTest, SameTextParsedOnceAndShared) {
  ParseCache cache;
  int64_t before = cache.Size();
  auto a = cache.Parse("{a}+{b} * 17");
  auto b = cache.Parse("{a}+{b} * 17");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->get(), b->get());
  // The added spaces change no token, yet they make a different text, so this is a second entry.
  auto spaced = cache.Parse("{a} + {b} * 17");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_NE(spaced->get(), a->get());
  EXPECT_EQ(cache.Size(), before + 2);
  // A tree parsed without the cache is a new one.
  EXPECT_NE(Parse("{a}+{b} * 17")->get(), a->get());
}

TEST(ParseCacheTest, FailuresAreNotStored) {
  ParseCache cache;
  int64_t before = cache.Size();
  auto first = cache.Parse("1 # 2");
  auto second = cache.Parse("1 # 2");
  ASSERT_FALSE(first.has_value());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(first.error().Text(),
            "syntax errors: [line 1:2 token recognition error at: '#' line 1:4 "
            "extraneous input '2' expecting <EOF>]");
  EXPECT_EQ(second.error().Text(), first.error().Text());
  EXPECT_EQ(cache.Size(), before);
}

TEST(ParseCacheTest, FullCacheEvictsToStayWithinItsSize) {
  ParseCache cache;
  // That is 250 distinct texts, 50 more than the bound checked below, so entries must have been
  // dropped.
  for (int i = 0; i < 250; ++i) {
    ASSERT_TRUE(cache.Parse("1 + " + std::to_string(i) + " * 3").has_value());
  }
  EXPECT_LE(cache.Size(), 200);
}

}  // namespace
}  // namespace morvix::formula

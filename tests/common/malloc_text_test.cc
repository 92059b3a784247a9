/*
 * Checks that text built in a MallocText can be handed over as a plain C string. ReleaseMallocText
 * gives the caller a NUL-terminated block to release with free() and leaves the string empty and
 * usable. MallocJsonWriter builds on this and must write the same text as JsonWriter.
 */
#include "common/malloc_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/json_writer.h"

namespace morvix {
namespace {

// Released blocks are freed with free(): the sanitizer builds check that
// each one came from malloc and is freed once.
TEST(MallocTextTest, ReleaseHandsOverTheWholeTextAndLeavesItEmpty) {
  // Even the empty text must give a real block, holding just the terminator. The last row reserves
  // 1048576 bytes and fills 5000, so the length has to come from the text and not from the
  // capacity.
  const struct {
    const char* name;
    std::string text;
    size_t reserve;
  } cases[] = {
      {"empty", "", 0},
      {"short, kept inside the string", "short", 0},
      {"long", std::string(5000, 'x'), 0},
      {"long with room never written", std::string(5000, 'y'), 1 << 20},
  };
  for (const auto& c : cases) {
    MallocText text;
    text.reserve(c.reserve);
    text.append(c.text);
    char* block = ReleaseMallocText(text);
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(std::strlen(block), c.text.size()) << c.name;
    EXPECT_EQ(std::string(block), c.text) << c.name;
    EXPECT_TRUE(text.empty()) << c.name;
    std::free(block);
    text.append("reused after release");  // the string stays usable
    EXPECT_EQ(text, "reused after release") << c.name;
  }
}

TEST(MallocTextTest, WriterIntoMallocTextWritesTheSameText) {
  // A generic lambda, because the two writers are different types that must receive identical
  // calls.
  auto write = [](auto& w) {
    w.BeginObject()
        .Key("a")
        .BeginArray()
        .Int(1)
        .Double(2.5)
        .String("<\xff>")
        .EndArray()
        .Key("b")
        .Raw("{\"c\": null}")
        .EndObject();
  };
  JsonWriter plain(/*indent=*/true);
  MallocJsonWriter in_malloc(/*indent=*/true);
  write(plain);
  write(in_malloc);
  const std::string want = *std::move(plain).Finish();
  MallocText got = *std::move(in_malloc).Finish();
  char* block = ReleaseMallocText(got);
  EXPECT_EQ(std::string(block), want);
  std::free(block);
}

}  // namespace
}  // namespace morvix

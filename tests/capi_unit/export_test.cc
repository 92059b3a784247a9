/*
 * Checks how exported calls turn internal results into what a C host sees: a plain value, a
 * fallback value plus a last error kept for the calling thread, or memory the host frees. The run
 * helpers take a lambda, so each kind of failure can be raised without a document, and the message
 * is then read back through the runtime's error store.
 */
#include "capi/export.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "capi/handles.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

std::string LastText() {
  return GetRuntime().errors.Get(CurrentThreadId()).Text();
}

TEST(ExportFrameTest, ErrorsAndExceptionsBecomeTheLastError) {
  EXPECT_EQ(capi::Run(7, [] { return Result<int>(3); }), 3);
  EXPECT_EQ(capi::Run(7, [] { return Result<int>(Fail("plain failure")); }), 7);
  EXPECT_EQ(LastText(), "plain failure");
  EXPECT_EQ(
      capi::Run(7, []() -> Result<int> { throw std::runtime_error("boom"); }),
      7);
  EXPECT_EQ(LastText(), "internal error: boom");
  EXPECT_EQ(capi::Run<char*>(nullptr,
                             []() -> Result<char*> { throw std::bad_alloc(); }),
            nullptr);
  EXPECT_EQ(LastText(), "out of memory");
  EXPECT_EQ(capi::Run(7, []() -> Result<int> { throw 42; }), 7);
  EXPECT_EQ(LastText(), "internal error");
  RunVoid([]() -> Status { throw std::logic_error("void"); });
  EXPECT_EQ(LastText(), "internal error: void");

  // The record is emptied first, so the empty text at the end shows that the silent form returned
  // its fallback without recording the exception.
  GetRuntime().errors.Set(CurrentThreadId(), std::nullopt);
  EXPECT_EQ(
      RunSilent(
          0, []() -> std::optional<int> { throw std::runtime_error("quiet"); }),
      0);
  EXPECT_EQ(RunSilent(0, []() -> std::optional<int> { return std::nullopt; }),
            0);
  EXPECT_EQ(RunSilent(0, []() -> std::optional<int> { return 1; }), 1);
  EXPECT_EQ(LastText(), "");
}

TEST(ExportFrameTest, HostMemory) {
  char* s = NewHostString(std::string_view("a\0b", 3));
  // Comparing four bytes covers the embedded NUL and the terminator after it; a plain C string
  // comparison would stop after "a".
  EXPECT_EQ(std::string(s, 4), std::string("a\0b\0", 4));
  std::free(s);
  void* empty = NewHostBytes(nullptr, 0);
  EXPECT_NE(empty, nullptr);
  std::free(empty);
}

// Ids and indexes that a file can hold but a C int cannot.
TEST(NodeFieldExportsTest, WideValues) {
  model::NodeRecord record;
  record.Row.ID = 4294967297;  // 2^32 + 1
  record.Row.Idx = int64_t{1} << 31;
  auto node = std::make_shared<model::ContentNode>(record,
                                                   model::ContentNode::Wiring{});
  const uint64_t h = RegisterNode(node);
  EXPECT_EQ(GetNodeID(h), 1);  // the lower 32 bits
  char* uuid = GetNodeUUID(h);
  EXPECT_STREQ(uuid, "4294967297");
  FreeString(uuid);
  // 2^31 is one above the largest 32-bit int, so the index fails with -1, whereas the id above is
  // cut down to 1.
  EXPECT_EQ(GetNodeIndex(h), -1);
  EXPECT_EQ(LastText(), "node index 2147483648 does not fit in an int");
  FreeHandle(h);
}

}  // namespace
}  // namespace morvix::capi

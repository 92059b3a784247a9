// Working copies hold their locks for as long as their document is open;
// the file they were copied from does not: other documents and other
// processes still open and read it. A document opened in place keeps
// SQLite's normal locking, so another process reads its file meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "host.h"
#include "morvix/morvix.h"

namespace {

using host::Take;

class WorkingCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") +
                       "/working_copyXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/doc.mrvx";
    const uint64_t doc = CreateDocument(nullptr);
    AddPara(doc, "saved");
    ASSERT_EQ(SaveDocument(doc, path_.c_str()), 0) << host::Last().message;
    ASSERT_EQ(CloseDocument(doc), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static void AddPara(uint64_t doc, const char* text) {
    const uint64_t root = GetDocumentContentNode(doc);
    const uint64_t para = AddChildContent(root, "para", text, -1);
    EXPECT_NE(para, 0u) << host::Last().message;
    FreeHandle(para);
    FreeHandle(root);
  }
  static int64_t Paras(uint64_t doc) {
    return GetNodeCountByTypeName(doc, "para");
  }

  // What the sqlite3 shell, another process, reads from the file; empty
  // when it cannot.
  std::string ReadFromAnotherProcess(const char* sql) {
    const std::string command =
        "sqlite3 -readonly -cmd '.timeout 100' '" + path_ + "' \"" + sql +
        "\" 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return "";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    return pclose(out) == 0 ? text : "failed: " + text;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(WorkingCopyTest, SecondDocumentOnTheSameFileAnswers) {
  const uint64_t first = OpenDocument(path_.c_str(), 1, 0, 0);
  ASSERT_NE(first, 0u) << host::Last().message;
  AddPara(first, "first only");
  EXPECT_EQ(Paras(first), 2);

  const uint64_t second = OpenDocument(path_.c_str(), 1, 0, 0);
  ASSERT_NE(second, 0u) << host::Last().message;
  EXPECT_EQ(Paras(second), 1);
  AddPara(second, "second only");
  AddPara(second, "second only");
  EXPECT_EQ(Paras(second), 3);

  const uint64_t in_place = OpenDocument(path_.c_str(), 0, 0, 0);
  ASSERT_NE(in_place, 0u) << host::Last().message;
  EXPECT_EQ(Paras(in_place), 1);
  EXPECT_EQ(Paras(first), 2);

  EXPECT_EQ(CloseDocument(in_place), 0);
  EXPECT_EQ(CloseDocument(second), 0);
  EXPECT_EQ(CloseDocument(first), 0);
}

TEST_F(WorkingCopyTest, InPlaceOpenLetsAnotherProcessRead) {
  if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no sqlite3 shell";
  }
  const uint64_t doc = OpenDocument(path_.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  AddPara(doc, "written in place");
  EXPECT_EQ(Paras(doc), 2);
  EXPECT_EQ(ReadFromAnotherProcess(
                "SELECT content FROM mrvx_content_node_parts ORDER BY id"),
            "saved\nwritten in place\n");
  // Still usable after the other process has read.
  AddPara(doc, "again");
  EXPECT_EQ(Paras(doc), 3);
  EXPECT_EQ(CloseDocument(doc), 0);
}

}  // namespace

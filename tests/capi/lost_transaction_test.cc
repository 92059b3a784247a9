// A host's transaction that an I/O error ended under one of its writes
// stays lost whatever the host reads next: every later write of the
// document fails until the host ends the transaction, RollbackTransaction
// then succeeds, the file holds what it held at BeginTransaction, and
// writes work again. A call that fails outside a transaction ends its own
// transaction, and the next write succeeds, whatever is read between.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

#include "host.h"
#include "io_fault_vfs.h"
#include "saved_document.h"
#include "shared_file_fixture.h"

namespace {

using host::IoCall;
using host::IoFault;
using host::IoFaultVfs;
using host::IoFile;

// A read a host may make between a failed write and its next write, of the
// document or of its line `b`; answers whether the read answered. Each but
// the first reads the file in a read transaction of its own, where no
// transaction is open.
struct Read {
  const char* name;
  bool (*run)(uint64_t doc, uint64_t b);
};
void PrintTo(const Read& read, std::ostream* os) { *os << read.name; }

bool Text(char* text) {
  const bool answered = text != nullptr;
  FreeString(text);
  return answered;
}

bool Node(uint64_t node) {
  FreeHandle(node);
  return node != 0;
}

const Read kReads[] = {
    {"no read", [](uint64_t, uint64_t) { return true; }},
    {"GetNodeTypesWithCounts",
     [](uint64_t doc, uint64_t) { return Text(GetNodeTypesWithCounts(doc)); }},
    {"DocumentSelect",
     [](uint64_t doc, uint64_t) {
       int count = 0;
       const std::vector<uint64_t> found = host::TakeArray(
           DocumentSelect(doc, "//line", nullptr, 0, &count), count);
       host::FreeAll(found);
       return found.size() == 2;
     }},
    {"GetDocumentJSON",
     [](uint64_t doc, uint64_t) { return Text(GetDocumentJSON(doc)); }},
    {"GetNodeByNumericID",
     [](uint64_t doc, uint64_t b) {
       return Node(GetNodeByNumericID(doc, GetNodeID(b)));
     }},
    {"GetNodeParent",
     [](uint64_t, uint64_t b) { return Node(GetNodeParent(b)); }},
};

// The first write of the rollback journal fails with an I/O error: SQLite
// rolls back the transaction the failing statement ran in.
constexpr IoFault kJournalWriteFails{.call = IoCall::kWrite,
                                     .file = IoFile::kJournal,
                                     .n = 1,
                                     .rc = SQLITE_IOERR_WRITE};

// A document file with a rollback journal, holding the lines "a0" and "b0"
// under its root, opened in place.
class LostTransactionTest : public ::testing::TestWithParam<Read> {
 protected:
  void SetUp() override {
    ClearError();
    path_ = dir_.File("lost.mrvx");
    const uint64_t made = CreateDocument(nullptr);
    ASSERT_NE(made, 0u) << host::Last().message;
    const uint64_t root = GetDocumentContentNode(made);
    for (const char* text : {"a0", "b0"}) {
      FreeHandle(AddChildContent(root, "line", text, -1));
    }
    FreeHandle(root);
    ASSERT_EQ(SaveDocument(made, path_.c_str()), 0) << host::Last().message;
    ASSERT_EQ(CloseDocument(made), 0);
    ASSERT_NO_FATAL_FAILURE(host::SetJournalMode(path_, "delete"));
    ASSERT_NO_FATAL_FAILURE(IoFaultVfs::Install());
    doc_ = OpenDocument(path_.c_str(), 0, 0, 0);
    ASSERT_NE(doc_, 0u) << host::Last().message;
    root_ = GetDocumentContentNode(doc_);
    int count = 0;
    lines_ = host::TakeArray(GetNodeChildren(root_, &count), count);
    ASSERT_EQ(lines_.size(), 2u);
  }
  void TearDown() override {
    host::FreeAll(lines_);
    FreeHandle(root_);
    if (doc_ != 0) EXPECT_EQ(CloseDocument(doc_), 0);
    IoFaultVfs::Uninstall();
    ClearError();
  }

  // SetNodeContent(a, "a1") under the fault: it fails.
  void FailedWrite() {
    IoFaultVfs::Arm(kJournalWriteFails);
    EXPECT_NE(SetNodeContent(lines_[0], "a1"), 1);
    ASSERT_TRUE(IoFaultVfs::Disarm()) << "the write reached no journal";
    EXPECT_NE(host::Last().code, 0);
    ClearError();
  }

  void ReadBetween() {
    EXPECT_TRUE(GetParam().run(doc_, lines_[1])) << host::Last().message;
    ClearError();
  }

  // The root's children as the file holds them, read through a document
  // of its own.
  std::vector<std::string> Stored() {
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    EXPECT_NE(doc, 0u) << host::Last().message;
    const uint64_t root = GetDocumentContentNode(doc);
    std::vector<std::string> texts = host::ChildTexts(root);
    FreeHandle(root);
    EXPECT_EQ(CloseDocument(doc), 0);
    return texts;
  }

  host::ScratchDir dir_;
  std::string path_;
  uint64_t doc_ = 0;
  uint64_t root_ = 0;
  std::vector<uint64_t> lines_;
};

TEST_P(LostTransactionTest, WritesFailUntilTheHostEndsTheTransaction) {
  ASSERT_EQ(BeginTransaction(doc_), 1) << host::Last().message;
  ASSERT_NO_FATAL_FAILURE(FailedWrite());
  ReadBetween();
  EXPECT_NE(SetNodeContent(lines_[1], "b1"), 1);
  const std::string refused = host::Last().message;
  const std::string ended = "sql: the transaction was rolled back by an ";
  ASSERT_THAT(refused, ::testing::HasSubstr(ended));
  const uint64_t added = AddChildContent(root_, "line", "c1", -1);
  EXPECT_EQ(added, 0u);
  FreeHandle(added);
  // Nor does a second begin start a transaction of its own.
  EXPECT_NE(BeginTransaction(doc_), 1);
  ClearError();
  // A save is refused with the writes' words, before it writes anything.
  const std::string copy = dir_.File("copy.mrvx");
  EXPECT_EQ(SaveDocument(doc_, copy.c_str()), -1);
  EXPECT_EQ(host::Last().message,
            "failed to save document: " + refused.substr(refused.find(ended)));
  ClearError();
  EXPECT_EQ(RollbackTransaction(doc_), 1) << host::Last().message;
  EXPECT_EQ(Stored(), (std::vector<std::string>{"a0:0", "b0:1"}));
  EXPECT_EQ(SaveDocument(doc_, copy.c_str()), 0) << host::Last().message;
  // Once the host ended it, writes work again.
  EXPECT_EQ(SetNodeContent(lines_[1], "b2"), 1) << host::Last().message;
  EXPECT_EQ(Stored(), (std::vector<std::string>{"a0:0", "b2:1"}));
}

TEST_P(LostTransactionTest, AFailedCallOutsideATransactionEndsItsOwn) {
  ASSERT_NO_FATAL_FAILURE(FailedWrite());
  ReadBetween();
  EXPECT_EQ(SetNodeContent(lines_[1], "b1"), 1) << host::Last().message;
  EXPECT_EQ(Stored(), (std::vector<std::string>{"a0:0", "b1:1"}));
}

INSTANTIATE_TEST_SUITE_P(Reads, LostTransactionTest,
                         ::testing::ValuesIn(kReads), [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace

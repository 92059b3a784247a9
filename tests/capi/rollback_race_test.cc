// One thread rolls the host's transaction back while another calls through a
// handle of a node that the rollback makes gone: every call answers as if it
// ran wholly before the rollback (what the node held then) or wholly after
// it (as through a freed handle), never as a node that does not exist. Both
// journal modes; these tests also run under ThreadSanitizer (scripts/test).
#include <atomic>
#include <cctype>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "lock_window.h"
#include "shared_file_fixture.h"

namespace {

using host::Take;
using host::TakeArray;

constexpr int kRounds = 40;
constexpr char kGone[] = "!invalid node handle";

// The nodes of one round: the node under test `h` (with one child "c")
// under `p`, and two nodes of the root for the calls that take two handles.
struct Round {
  uint64_t doc = 0, root = 0, p = 0, q = 0, loose = 0, h = 0;
  int p_id = 0;
};

// The calling thread's last error as " !<message>" (nothing without one),
// with "node <id>" written "node N", then cleared.
std::string Failure() {
  const host::LastError e = host::Last();
  ClearError();
  if (e.code == 0) return "";
  std::string out = " !";
  for (size_t i = 0; i < e.message.size();) {
    if (e.message.compare(i, 5, "node ") == 0 && i + 5 < e.message.size() &&
        std::isdigit(static_cast<unsigned char>(e.message[i + 5]))) {
      out += "node N";
      i += 5;
      while (i < e.message.size() &&
             std::isdigit(static_cast<unsigned char>(e.message[i]))) {
        ++i;
      }
    } else {
      out += e.message[i++];
    }
  }
  return out;
}

// A call through h, its answer as a text, and the answers of the call run
// wholly before the rollback, given the texts the node held then.
struct CallKind {
  const char* name;
  std::function<std::string(const Round&)> call;
  std::function<std::set<std::string>(const Round&,
                                      const std::set<std::string>& texts)>
      before;
  // The answer of the call through a freed handle.
  std::string freed;
};

std::vector<CallKind> CallKinds() {
  auto one = [](const std::string& answer) {
    return [answer](const Round&, const std::set<std::string>&) {
      return std::set<std::string>{answer};
    };
  };
  return {
      {"a text read",
       [](const Round& r) {
         const std::string text = Take(GetNodeContent(r.h));
         return text + Failure();
       },
       [](const Round&, const std::set<std::string>& texts) { return texts; },
       std::string("<null> ") + kGone},
      {"a number read",
       [](const Round& r) {
         const int count = GetNodeChildCount(r.h);
         return std::to_string(count) + Failure();
       },
       one("1"), std::string("-1 ") + kGone},
      {"a handle read",
       [](const Round& r) {
         const uint64_t parent = GetNodeParent(r.h);
         std::string out = Failure();
         out = std::to_string(parent == 0 ? 0 : GetNodeID(parent)) + out;
         FreeHandle(parent);
         return out;
       },
       [](const Round& r, const std::set<std::string>&) {
         return std::set<std::string>{std::to_string(r.p_id)};
       },
       std::string("0 ") + kGone},
      {"a list read",
       [](const Round& r) {
         int count = 0;
         uint64_t* children = GetNodeChildren(r.h, &count);
         const std::string out = "[" + std::to_string(count) + "]";
         host::FreeAll(TakeArray(children, count));
         return out + Failure();
       },
       one("[1]"), std::string("[0] ") + kGone},
      {"a write",
       [](const Round& r) {
         const int written = SetNodeContent(r.h, "w");
         return std::to_string(written) + Failure();
       },
       one("1"), std::string("0 ") + kGone},
      {"a two-handle call naming it the parent",
       [](const Round& r) {
         const int added = AddNodeChild(r.h, r.loose, -1);
         return std::to_string(added) + Failure();
       },
       one("1"), "0 !invalid parent handle"},
      {"a two-handle call naming it the child",
       [](const Round& r) {
         const int added = AddNodeChild(r.q, r.h, -1);
         return std::to_string(added) + Failure();
       },
       one("1"), "0 !invalid child handle"},
      {"a DeleteNodeChildren list",
       [](const Round& r) {
         const uint64_t named[] = {r.h};
         const int deleted = DeleteNodeChildren(r.p, named, 1, nullptr, 0);
         return std::to_string(deleted) + Failure();
       },
       one("1"), "1"},
  };
}

// How the node goes: made ready inside the open transaction by `during`
// (which gives h), then after the rollback `after` (on the calling thread,
// before the reader stops). A node deleted after the rollback may also
// answer as a node deleted through another handle does (a call that brought
// h up to date between the rollback and the delete finds it present).
struct Way {
  const char* name;
  std::function<uint64_t(const Round&, uint64_t n)> during;
  std::function<void(uint64_t n)> after;
  std::set<std::string> texts;  // what the node held before the rollback
  bool deletes = true;
};

std::vector<Way> Ways() {
  return {
      {"created in the transaction",
       [](const Round& r, uint64_t) {
         const uint64_t h = AddChildContent(r.p, "line", "rolled", -1);
         FreeHandle(AddChildContent(h, "word", "c", -1));
         return h;
       },
       [](uint64_t) {},
       {"rolled"},
       false},
      {"read inside it, deleted after it",
       [](const Round& r, uint64_t n) {
         EXPECT_EQ(SetNodeContent(r.p, "P"), 1);  // the rollback undoes a write
         return GetNodeByNumericID(r.doc, GetNodeID(n));
       },
       [](uint64_t n) { DeleteContentNode(n); },
       {"x"}},
      {"changed inside it, deleted through another handle after it",
       [](const Round& r, uint64_t n) {
         const uint64_t h = GetNodeByNumericID(r.doc, GetNodeID(n));
         EXPECT_EQ(SetNodeContent(h, "rolled"), 1);
         return h;
       },
       [](uint64_t n) { DeleteContentNode(n); },
       {"rolled", "x"}},
  };
}

class RollbackRaceTest : public host::SharedFile,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenTwice(GetParam())); }

  // Runs `kind` on a second thread through the rounds of `way`; the answers
  // that are neither the call's before the rollback nor a freed handle's,
  // each with the number of rounds that gave it.
  std::map<std::string, int> Run(const CallKind& kind, const Way& way) {
    Round r;
    r.doc = docs_[0];
    r.root = roots_[0];
    // The rows of every round, stored in one transaction.
    std::vector<uint64_t> ns;
    EXPECT_EQ(BeginTransaction(r.doc), 1);
    r.p = AddChildContent(r.root, "block", "p", -1);
    r.q = AddChildContent(r.root, "block", "q", -1);
    r.p_id = GetNodeID(r.p);
    for (int i = 0; i < kRounds; ++i) {
      ns.push_back(AddChildContent(r.p, "line", "x", -1));
      FreeHandle(AddChildContent(ns.back(), "word", "c", -1));
    }
    EXPECT_EQ(CommitTransaction(r.doc), 1) << host::Last().message;
    EXPECT_NO_LAST_ERROR();

    // The answer through a handle of a node deleted through another one.
    std::string deleted;
    {
      Round control = r;
      control.loose = AddChildContent(r.root, "line", "loose", -1);
      control.h = AddChildContent(r.p, "line", "x", -1);
      FreeHandle(AddChildContent(control.h, "word", "c", -1));
      const uint64_t other = GetNodeByNumericID(r.doc, GetNodeID(control.h));
      EXPECT_EQ(DeleteContentNode(other), 1);
      deleted = kind.call(control);
      host::FreeAll({control.h, control.loose, other});
    }

    std::map<std::string, int> wrong;
    for (int i = 0; i < kRounds; ++i) {
      r.loose = AddChildContent(r.root, "line", "loose", -1);
      EXPECT_EQ(BeginTransaction(r.doc), 1) << host::Last().message;
      r.h = way.during(r, ns[i]);
      EXPECT_NE(r.h, 0u) << host::Last().message;
      const std::set<std::string> before = kind.before(r, way.texts);
      std::atomic<int> calls{0};
      std::atomic<bool> done{false};
      std::set<std::string> answers;
      std::thread caller([&] {
        for (bool last = false; !last;) {
          last = done.load();
          answers.insert(kind.call(r));
          calls.fetch_add(1);
        }
      });
      while (calls.load() < 3) std::this_thread::yield();
      EXPECT_EQ(RollbackTransaction(r.doc), 1) << host::Last().message;
      way.after(ns[i]);
      ClearError();
      done.store(true);
      caller.join();
      for (const std::string& answer : answers) {
        if (!before.contains(answer) && answer != kind.freed &&
            !(way.deletes && answer == deleted)) {
          ++wrong[answer];
        }
      }
      host::FreeAll({r.h, r.loose});
    }
    host::FreeAll({r.p, r.q});
    host::FreeAll(ns);
    return wrong;
  }
};

TEST_P(RollbackRaceTest, CallsAnswerAsBeforeOrAfterTheRollback) {
  for (const CallKind& kind : CallKinds()) {
    for (const Way& way : Ways()) {
      SCOPED_TRACE(std::string(kind.name) + ", the node " + way.name);
      EXPECT_EQ(Run(kind, way), (std::map<std::string, int>{}));
    }
  }
}

// Readers of one node bring it up to date after each rollback while another
// thread keeps rolling transactions back. A reader that brought the node up
// to date holds the lock only shared after it, and a rollback may come in
// between: the read then brings it up to date again before it goes on, so
// that no two readers write the node at once (ThreadSanitizer would report
// it) and every read answers what the file holds.
TEST_P(RollbackRaceTest, ReadersCatchingUpBetweenRollbacks) {
  const uint64_t doc = docs_[0];
  const uint64_t root = roots_[0];
  const uint64_t h = AddChildContent(root, "line", "x", -1);
  FreeHandle(AddChildContent(h, "word", "c", -1));
  const uint64_t other = AddChildContent(root, "line", "o", -1);
  const int root_id = GetNodeID(root);
  // The readers read a few times in each step of the writer's (the lock
  // lets readers in first: reading on and on, they would keep it from the
  // writer), then wait for its next step.
  std::atomic<int> step{0};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      for (int seen = 0; !done.load();) {
        for (int k = 0; k < 3; ++k) {
          if (GetNodeChildCount(h) != 1) ++wrong;
          const uint64_t parent = GetNodeParent(h);
          if (parent == 0 || GetNodeID(parent) != root_id) ++wrong;
          FreeHandle(parent);
          if (Take(GetNodeContent(h)) != "x") ++wrong;
        }
        while (step.load() == seen && !done.load()) std::this_thread::yield();
        seen = step.load();
      }
    });
  }
  int failed = 0;
  for (int i = 0; i < kRounds * 10; ++i) {
    if (BeginTransaction(doc) != 1) ++failed;
    step.fetch_add(1);
    if (SetNodeContent(other, "rolled") != 1) ++failed;
    if (RollbackTransaction(doc) != 1) ++failed;
    step.fetch_add(1);
  }
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failed, 0) << host::Last().message;
  EXPECT_EQ(wrong.load(), 0);
  host::FreeAll({h, other});
}

// A read that brings its node up to date after a rollback holds the lock
// exclusively to do so, then takes it shared again, letting it go for a
// moment: a rollback may get the lock in between and make the node stale
// again. The read then brings the node up to date once more before it goes
// on, so that a node's record changes only under its lock held exclusively
// (checked in the builds the tests run, which stop there otherwise) and no
// two readers write it at once.
TEST_P(RollbackRaceTest, ARollbackBetweenACatchUpAndTheRead) {
  if (!host::LockWindow::Available()) {
    GTEST_SKIP() << "ThreadSanitizer wraps the lock calls itself";
  }
  const uint64_t doc = docs_[0];
  const uint64_t root = roots_[0];
  const uint64_t node = AddChildContent(root, "line", "x", -1);
  FreeHandle(AddChildContent(node, "word", "c", -1));
  const uint64_t other = AddChildContent(root, "line", "o", -1);
  // Stale: changed in a transaction that was rolled back.
  ASSERT_EQ(BeginTransaction(doc), 1) << host::Last().message;
  ASSERT_EQ(SetNodeConfidence(node, 0.5), 1);
  ASSERT_EQ(RollbackTransaction(doc), 1);
  ASSERT_EQ(BeginTransaction(doc), 1) << host::Last().message;
  ASSERT_EQ(SetNodeContent(other, "rolled"), 1);
  // The read's handle look-up brings the node up to date inside that
  // transaction. The first moment: between the look-up and the read, the
  // transaction is rolled back and another begun, which the read's own
  // guard then brings the node up to date in. The second: as that guard
  // takes the lock shared again, the other is rolled back too.
  const std::vector<std::function<void()>> steps = {
      [&] {
        EXPECT_EQ(RollbackTransaction(doc), 1) << host::Last().message;
        EXPECT_EQ(BeginTransaction(doc), 1) << host::Last().message;
        EXPECT_EQ(SetNodeContent(other, "rolled again"), 1);
      },
      [&] { EXPECT_EQ(RollbackTransaction(doc), 1) << host::Last().message; },
  };
  std::promise<void> asked[2];
  std::promise<void> answered[2];
  int children = -2;
  size_t came = 0;
  std::thread reader([&] {
    std::vector<std::function<void()>> hooks;
    for (int k = 0; k < 2; ++k) {
      hooks.push_back([&, k] {
        asked[k].set_value();
        answered[k].get_future().wait();
      });
    }
    host::LockWindow::Arm(std::move(hooks));
    children = GetNodeChildCount(node);
    came = host::LockWindow::Disarm();
  });
  // Each step runs on this thread while the reader waits in its moment.
  for (int k = 0; k < 2; ++k) {
    asked[k].get_future().wait();
    steps[k]();
    answered[k].set_value();
  }
  reader.join();
  EXPECT_EQ(came, 2u);
  EXPECT_EQ(children, 1);
  EXPECT_EQ(Take(GetNodeContent(node)), "x");
  EXPECT_EQ(Take(GetNodeContent(other)), "o");
  host::FreeAll({node, other});
}

INSTANTIATE_TEST_SUITE_P(JournalModes, RollbackRaceTest,
                         ::testing::Values("wal", "delete"));

}  // namespace

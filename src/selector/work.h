// The work a selection counts against its limit: kinds of work, what each
// costs in units, and the counts of one run. A unit is about a nanosecond of
// a quiet machine's time. The engine counts its own work (evaluations,
// lists, texts, patterns) and every read of the tree at what a read of a
// tree in memory costs; a node source that reads storage counts the
// statements and rows it reads besides, as it reads them (memoised and
// cached reads count nothing more). The counting is exact, never a clock: a
// selector gets the same answer on every machine.
#ifndef MORVIX_SELECTOR_WORK_H_
#define MORVIX_SELECTOR_WORK_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvix::selector {

enum class Work : uint8_t {
  kEvaluation,    // one expression evaluated in one context
  kNode,          // one node listed, tested, kept or copied
  kText,          // one byte of text (or digit) read, written or compared
  kPattern,       // one pattern compiled (its bytes are kText)
  kMatch,         // one search of a text for a pattern (its bytes are kText)
  kNodeSet,       // one node put into or looked up in a set of nodes
  kNodeText,      // one node written out as text
  kResultNode,    // one node of the result, handed to the caller
  kChildrenRead,  // one read of a node's children
  kChild,         // one child such a read went through
  kParentRead,    // one read of a node's parent
  kTagsRead,      // one read of a node's tags
  kTag,           // one tag such a read returned
  kFeaturesRead,  // one read of a node's features
  kFeature,       // one feature such a read returned
  kLookup,        // one repository lookup
  kLookupNode,    // one node a lookup returned
  // Counted by node sources that read storage.
  kStatement,   // one statement run on the database
  kStoredNode,  // one node read from the database by a children or parent
                // read, with its content
  kStoredBulk,  // one node more of a children read of more than
                // kLargeRead nodes, whose records take fresh memory
  kStoredListed,  // one node read from the database by a lookup
  kStoredRow,     // one tag, feature or box row read from the database
  kStoredHeld,    // one byte that the nodes of children reads hold (their
                  // records and texts) while the run holds them, past the
                  // most held at once before: memory fresh from the system
};
inline constexpr size_t kWorkKinds = 23;

// Units per piece of work, by Work.
using WorkCosts = std::array<int64_t, kWorkKinds>;

// The pieces of work of one run, by Work, and the units they came to.
struct WorkDone {
  std::array<int64_t, kWorkKinds> count{};
  int64_t units = 0;
};

// Nanoseconds per piece of work: fitted to the instruction counts and the
// fastest times of a few hundred selections (walks, lookups, quadratic and
// runaway selectors on documents of 200 to 100,000 nodes, from the
// database and preloaded; kStoredHeld on chains of nodes whose walks hold
// every read), on the low side where a kind's cost varies with the size of
// what it works on. A run's units then stay at or below its time on small
// documents and reach it within about a half on large ones (see
// bench/selector_limit_bench.cc).
inline constexpr WorkCosts kWorkCosts = {
    /*kEvaluation=*/40,
    /*kNode=*/5,
    /*kText=*/1,
    /*kPattern=*/2000,
    /*kMatch=*/50,
    /*kNodeSet=*/12,
    /*kNodeText=*/20,
    /*kResultNode=*/600,
    /*kChildrenRead=*/30,
    /*kChild=*/9,
    /*kParentRead=*/60,
    /*kTagsRead=*/60,
    /*kTag=*/150,
    /*kFeaturesRead=*/100,
    /*kFeature=*/700,
    /*kLookup=*/1000,
    /*kLookupNode=*/15,
    /*kStatement=*/1000,
    /*kStoredNode=*/900,
    /*kStoredBulk=*/600,
    /*kStoredListed=*/900,
    /*kStoredRow=*/300,
    /*kStoredHeld=*/3,
};

// The children reads that count kStoredBulk besides kStoredNode.
inline constexpr size_t kLargeRead = 4096;

// The limit of one selection: about five seconds of a quiet machine's time.
// A selector that finishes within that is never refused, and one that
// would not is refused after about that long, whether its nodes come from
// the database or from memory.
inline constexpr int64_t kEvaluationLimit = 5'000'000'000;

// The most nodes one list of a selection may hold. A list of the same
// nodes many times over can grow faster than the work limit stops it (a
// node listed costs a few units): the list's memory bounds it instead.
inline constexpr size_t kMaxListNodes = size_t{1} << 24;

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_WORK_H_

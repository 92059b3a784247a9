/*
 * Checks how errors gather context and stay recognisable. FindRow, LoadNode and OpenDocument form
 * a small call chain: the lowest fails with a shared sentinel, and both callers add a message of
 * their own through MORVIX_TRY_WRAP. The tests then read the joined text and search the causes for
 * the sentinel, which is matched by identity and not by wording.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace morvix {
namespace {

// Shared so that the tests can match its identity; a second Error built from the same text does
// not match it.
const Error kErrNoRows("sql: no rows in result set");

Result<int> FindRow(bool found) {
  if (!found) return Fail(kErrNoRows);
  return 7;
}

Result<int> LoadNode(bool found) {
  const int row = MORVIX_TRY_WRAP(FindRow(found), "failed to get node");
  return row + 1;
}

Status OpenDocument(bool found) {
  // The node's value is not needed here, so only a failure matters: it returns early with the new
  // message in front.
  MORVIX_TRY_WRAP(LoadNode(found), "failed to open document");
  return {};
}

TEST(ErrorTest, WrappingBuildsTheTextAndKeepsTheCause) {
  const Error cause("disk full");
  const Error wrapped = Wrap("failed to open database", cause);
  EXPECT_EQ(wrapped.Text(), "failed to open database: disk full");
  EXPECT_EQ(wrapped.Message(), "failed to open database");
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Text(), "disk full");
  // Is searches from its first argument down through the causes, so a cause does not contain the
  // error wrapped around it.
  EXPECT_FALSE(Is(cause, wrapped));
}

TEST(ErrorTest, IdentityIsFoundThroughSeveralWraps) {
  auto status = OpenDocument(false);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Text(),
            "failed to open document: failed to get node: sql: no rows in "
            "result set");
  EXPECT_TRUE(Is(status.error(), kErrNoRows));
  EXPECT_FALSE(Is(status.error(), Error("sql: no rows in result set")))
      << "an equal text is not the same error";
  EXPECT_EQ(Find(status.error(), kErrNoRows)->Text(), kErrNoRows.Text());

  auto ok = LoadNode(true);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 8);
}

TEST(ErrorTest, DerivedErrorsKeepOrDropIdentityAsNamed) {
  const Error sentinel("invalid document structure");
  const Error derived = sentinel.DeriveKeepingIdentity(Error("missing root"));
  EXPECT_EQ(derived.Text(), "invalid document structure: missing root");
  EXPECT_EQ(derived.Message(), "invalid document structure");
  EXPECT_TRUE(derived.SameIdentity(sentinel));
  EXPECT_TRUE(Is(Wrap("import failed", derived), sentinel));

  const Error copy = sentinel.DeriveNewIdentity(Error("missing root"));
  EXPECT_EQ(copy.Text(), derived.Text());
  EXPECT_FALSE(Is(copy, sentinel));

  // The text is taken whole, with nothing of the cause joined on, yet the cause can still be
  // found.
  const Error custom = Error::WithText("node 3: no rows", kErrNoRows);
  EXPECT_EQ(custom.Text(), "node 3: no rows");
  EXPECT_TRUE(Is(custom, kErrNoRows));
}

TEST(ErrorTest, ASentinelNamedInOtherWordsKeepsItsIdentity) {
  const Error no_rows = ErrNotFound.WithMessage("sql: no rows in result set");
  EXPECT_EQ(no_rows.Text(), "sql: no rows in result set");
  EXPECT_EQ(no_rows.Cause(), nullptr);
  EXPECT_EQ(ErrNotFound.Text(), "not found") << "the sentinel is unchanged";
  EXPECT_TRUE(Is(Wrap("failed to get node", no_rows), ErrNotFound));
  EXPECT_TRUE(Is(ErrNotFound, no_rows));
  EXPECT_FALSE(Is(kErrNoRows, ErrNotFound)) << "an equal text is not enough";
}

}  // namespace
}  // namespace morvix

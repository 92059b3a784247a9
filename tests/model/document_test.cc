#include "model/document.h"

#include <gtest/gtest.h>

#include "fake_repositories.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

using fakes::NewFakeDocument;

TEST(DomainErrorTest, TextCodeAndIdentity) {
  EXPECT_EQ(ErrDocumentClosed.Text(), "document is closed");
  EXPECT_EQ(ErrDocumentClosed.Code(), 4);
  EXPECT_EQ(ErrDocumentNotFound.Code(), 2);
  EXPECT_EQ(ErrRepositoryNotInitialized.Code(), 100);
  EXPECT_EQ(ErrRepositoryOperationFailed.Code(), 3);
  EXPECT_EQ(ErrDatabaseConnection.Text(), "database connection error");
  EXPECT_EQ(ErrInvalidDocumentStructure.Text(), "invalid document structure");

  Error plain = NewDomainError(7, "plain");
  EXPECT_EQ(plain.Text(), "plain");
  EXPECT_EQ(plain.Cause(), nullptr);

  Error cause("disk gone");
  Error derived = DeriveDomainError(ErrDocumentNotFound, cause);
  EXPECT_EQ(derived.Text(), "document not found: disk gone");
  EXPECT_EQ(derived.Code(), 2);
  EXPECT_FALSE(derived.SameIdentity(ErrDocumentNotFound));
  EXPECT_FALSE(Is(derived, ErrDocumentClosed));
  EXPECT_TRUE(Is(derived, cause));
  ASSERT_NE(derived.Cause(), nullptr);
  EXPECT_EQ(derived.Cause()->Text(), "disk gone");

  Error validation = NewValidationError("bad input");
  EXPECT_EQ(validation.Code(), 4);
  EXPECT_EQ(validation.Text(), "bad input");
  EXPECT_EQ(validation.Cause(), nullptr);
}

TEST(DocumentTest, NewDocumentHasUuidAndVersion) {
  auto fd = NewFakeDocument();
  std::string uuid = fd.doc->GetUuid();
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid, [&] {
    std::string lower = uuid;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    return lower;
  }());
  EXPECT_EQ(fd.doc->GetVersion(), "6.0.0");
  EXPECT_TRUE(fd.doc->GetLabels()->empty());
  EXPECT_TRUE(fd.doc->GetMixins().empty());
  EXPECT_EQ(fd.doc->GetSource(), nullptr);
  // Nothing is written while building the record.
  EXPECT_EQ(fd.manager->store()->metadata_set_calls, 0);
}

TEST(DocumentTest, OptionsApplyInOrderLaterWins) {
  auto fd = NewFakeDocument({WithMRVXPath("a.mrvx"), WithDeleteOnClose(true),
                             WithMRVXPath("b.mrvx"), WithDeleteOnClose(false)});
  EXPECT_EQ(fd.doc->GetMRVXPath(), "b.mrvx");
  EXPECT_FALSE(fd.doc->GetDeleteOnClose());
}

TEST(DocumentTest, WithMetadataSplitsReservedAndUserKeys) {
  DocumentMetadata only_reserved;
  only_reserved.ID = 9;
  only_reserved.Set("uuid", JsonValue("u-1"));
  only_reserved.Set("labels", JsonValue::array({"x"}));
  DocumentMetadata first;
  first.Set("metadata", JsonValue({{"keep", 1}}));  // not reserved: nested
  first.Set("owner", JsonValue("ann"));

  auto fd = NewFakeDocument({WithMetadata(first), WithMetadata(only_reserved)});
  DocumentMetadata flat = fd.doc->GetMetadata();
  EXPECT_EQ(flat.ID, 9u);
  EXPECT_EQ(fd.doc->GetUuid(), "u-1");
  EXPECT_EQ(*fd.doc->GetLabels(), std::vector<std::string>{"x"});
  // The second option had no user key, so the first one's user map stays.
  JsonMap user = fd.doc->GetDocumentMetadataMap();
  EXPECT_EQ(user.at("owner"), "ann");
  EXPECT_EQ(user.at("metadata"), JsonValue({{"keep", 1}}));

  DocumentMetadata replace;
  replace.Set("team", JsonValue("blue"));
  auto fd2 = NewFakeDocument({WithMetadata(first), WithMetadata(replace)});
  JsonMap user2 = fd2.doc->GetDocumentMetadataMap();
  EXPECT_EQ(user2.size(), 1u);
  EXPECT_EQ(user2.at("team"), "blue");
}

TEST(DocumentTest, AccessorsAnswerAfterClose) {
  auto fd = NewFakeDocument({WithDeleteOnClose(true)});
  EXPECT_FALSE(fd.doc->GetRef().has_value());
  fd.doc->SetRef("ref-1");
  EXPECT_EQ(fd.doc->GetRef(), "ref-1");
  DocumentTestPeer::MarkClosed(*fd.doc);
  EXPECT_TRUE(fd.doc->IsClosed());
  EXPECT_TRUE(fd.doc->GetDeleteOnClose());
  EXPECT_EQ(fd.doc->GetRef(), "ref-1");
  EXPECT_EQ(fd.doc->GetRepos(), fd.manager);
  fd.doc->SetRef(std::nullopt);
  EXPECT_FALSE(fd.doc->GetRef().has_value());
}

}  // namespace
}  // namespace morvix::model

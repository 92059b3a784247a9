// The document record: errors of the model, new records and accessors.
#include <cctype>
#include <nlohmann/json.hpp>

#include "model_fixture.h"

namespace morvix::model {
namespace {

using testkit::IsOk;

TEST(DomainErrorTest, TextAndIdentity) {
  EXPECT_EQ(ErrDocumentClosed.Text(), "document is closed");
  EXPECT_EQ(ErrDatabaseConnection.Text(), "database connection error");
  EXPECT_EQ(ErrInvalidDocumentStructure.Text(), "invalid document structure");

  // An unrelated cause makes the identity checks below meaningful: the derived error joins both
  // texts, yet it matches only the cause and no longer matches ErrDocumentNotFound.
  Error cause("disk gone");
  Error derived = ErrDocumentNotFound.DeriveNewIdentity(cause);
  EXPECT_EQ(derived.Text(), "document not found: disk gone");
  EXPECT_FALSE(Is(derived, ErrDocumentNotFound));
  EXPECT_TRUE(Is(derived, cause));

  Error validation = NewValidationError("bad input");
  EXPECT_EQ(validation.Text(), "bad input");
  EXPECT_EQ(validation.Cause(), nullptr);
}

class DocumentTest : public ModelTest {};

TEST_F(DocumentTest, NewDocumentHasUuidAndVersion) {
  std::string uuid = doc_->GetUuid();
  ASSERT_EQ(uuid.size(), 36u);
  // Lowering leaves digits and hyphens as they are, so this fails only for an upper-case letter.
  // The 36 characters are 32 hex digits plus four hyphens.
  for (char c : uuid) EXPECT_EQ(c, std::tolower(c));
  EXPECT_EQ(doc_->GetVersion(), "6.0.0");
  EXPECT_TRUE(doc_->GetLabels()->empty());
  EXPECT_TRUE(doc_->GetMixins().empty());
  EXPECT_EQ(doc_->GetSource(), nullptr);
  // Nothing is written while building the record.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_metadata"), 0);
}

// Neither value has the default form ("u-1" is no 36-character UUID, "7" is not "6.0.0"), so the
// test also shows that given values are taken without a format check.
TEST_F(DocumentTest, GivenUuidAndVersionAreKept) {
  DocumentMetadata metadata;
  metadata.Set("uuid", JsonValue("u-1"));
  metadata.Set("version", JsonValue("7"));
  DocumentPtr doc = NewDocument(metadata);
  EXPECT_EQ(doc->GetUuid(), "u-1");
  EXPECT_EQ(doc->GetVersion(), "7");
}

TEST_F(DocumentTest, AccessorsAnswerAfterClose) {
  DocumentPtr doc = NewDocument({}, /*delete_on_close=*/true);
  EXPECT_FALSE(doc->GetRef().has_value());
  doc->SetRef("ref-1");
  EXPECT_EQ(doc->GetRef(), "ref-1");
  // Taken before Close, so the later comparison proves that closing keeps the same manager instead
  // of dropping or replacing it.
  RepositoryManagerPtr repos = doc->GetRepos();
  ASSERT_THAT(doc->Close(), IsOk());
  EXPECT_TRUE(doc->IsClosed());
  EXPECT_TRUE(doc->GetDeleteOnClose());
  EXPECT_EQ(doc->GetRef(), "ref-1");
  EXPECT_EQ(doc->GetRepos(), repos);
  // The reference can still be changed on a closed document, and nullopt clears it again.
  doc->SetRef(std::nullopt);
  EXPECT_FALSE(doc->GetRef().has_value());
}

}  // namespace
}  // namespace morvix::model

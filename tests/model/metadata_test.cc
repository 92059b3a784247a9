#include <gtest/gtest.h>

#include <chrono>

#include "fake_repositories.h"
#include "model/document.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

using fakes::FakeStore;
using fakes::NewFakeDocument;

TEST(MetadataTest, RoundTripThroughStoreKeepsReservedAndUserKeys) {
  auto store = std::make_shared<FakeStore>();
  auto source = std::make_shared<SourceMetadata>();
  source->OriginalFilename = "in.pdf";
  source->Connector = "text";
  source->Headers = JsonMap{{"x-id", JsonValue("7")}};
  {
    auto fd = NewFakeDocument({WithSource(source)}, store);
    ASSERT_TRUE(fd.doc->AddLabel("invoice"));
    ASSERT_TRUE(fd.doc->AddMixin("ocr"));
    ASSERT_TRUE(fd.doc->SetMetadata("statusId", JsonValue(3)));
    ASSERT_TRUE(fd.doc->SetMetadata("owner", JsonValue("ann")));
    // The typed source is handed back as the same record.
    EXPECT_EQ(fd.doc->GetSource(), source);
  }
  // A second document over the same store loads what the first stored.
  auto fd = NewFakeDocument({}, store);
  ASSERT_TRUE(fd.doc->LoadMetadata());
  EXPECT_EQ(*fd.doc->GetLabels(), std::vector<std::string>{"invoice"});
  EXPECT_EQ(fd.doc->GetMixins(), std::vector<std::string>{"ocr"});
  EXPECT_EQ(fd.doc->GetVersion(), "6.0.0");
  DocumentMetadata flat = fd.doc->GetMetadata();
  EXPECT_EQ(flat.Get("statusId")->json(), 3);
  EXPECT_EQ(flat.Get("owner")->json(), "ann");
  EXPECT_EQ(flat.Get("metadata"), nullptr);
  // The source comes back from its stored JSON object with the same fields.
  std::shared_ptr<const SourceMetadata> back = fd.doc->GetSource();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->OriginalFilename, "in.pdf");
  EXPECT_EQ(back->Connector, "text");
  EXPECT_EQ(back->Headers, source->Headers);
  EXPECT_FALSE(back->MimeType.has_value());
}

TEST(MetadataTest, EmptyUserMapRoundTrips) {
  auto store = std::make_shared<FakeStore>();
  {
    auto fd = NewFakeDocument({}, store);
    EXPECT_TRUE(fd.doc->GetDocumentMetadataMap().empty());
    ASSERT_TRUE(fd.doc->SetDocumentMetadataValue("k", JsonValue(1)));
    ASSERT_TRUE(fd.doc->SetDocumentMetadataValue("k", std::nullopt));
  }
  auto fd = NewFakeDocument({}, store);
  ASSERT_TRUE(fd.doc->LoadMetadata());
  EXPECT_TRUE(fd.doc->GetDocumentMetadataMap().empty());
  ASSERT_TRUE(store->metadata.has_value());
  EXPECT_TRUE(store->metadata->Get("metadata")->IsObject());
}

TEST(MetadataTest, ReservedKeysAndUserMap) {
  auto fd = NewFakeDocument();
  // An absent value under a reserved key stores null; the key stays.
  ASSERT_TRUE(fd.doc->SetMetadata("uuid", std::nullopt));
  EXPECT_EQ(fd.doc->GetUuid(), "");
  ASSERT_NE(fd.doc->GetMetadata().Get("uuid"), nullptr);

  // A user key over a reserved one wins in the flat copy only.
  ASSERT_TRUE(fd.doc->SetDocumentMetadataValue("version", JsonValue("user")));
  EXPECT_EQ(fd.doc->GetVersion(), "6.0.0");
  EXPECT_EQ(fd.doc->GetMetadata().Get("version")->json(), "user");

  ASSERT_TRUE(fd.doc->SetMetadata("owner", JsonValue("ann")));
  ASSERT_TRUE(fd.doc->SetMetadata("owner", std::nullopt));
  EXPECT_FALSE(fd.doc->GetDocumentMetadataMap().contains("owner"));
}

TEST(MetadataTest, NonMapUserValueIsReplacedByEmptyMap) {
  auto store = std::make_shared<FakeStore>();
  DocumentMetadata stored;
  stored.Set("metadata", JsonValue("not a map"));
  store->metadata = stored;
  auto fd = NewFakeDocument({}, store);
  EXPECT_TRUE(fd.doc->GetDocumentMetadataMap().empty());
  EXPECT_TRUE(fd.doc->GetMetadata().Get("metadata") == nullptr);
}

TEST(MetadataTest, LabelsAndMixins) {
  auto store = std::make_shared<FakeStore>();
  DocumentMetadata stored;
  stored.Set("labels", JsonValue::array({"a", 1, nullptr, "b", "a"}));
  store->metadata = stored;
  auto fd = NewFakeDocument({}, store);
  EXPECT_EQ(*fd.doc->GetLabels(), (std::vector<std::string>{"a", "b", "a"}));

  int writes = store->metadata_set_calls;
  ASSERT_TRUE(fd.doc->AddLabel("b"));  // present: nothing written
  EXPECT_EQ(store->metadata_set_calls, writes);
  ASSERT_TRUE(fd.doc->RemoveLabel("a"));
  EXPECT_EQ(*fd.doc->GetLabels(), std::vector<std::string>{"b"});
  Status missing = fd.doc->RemoveLabel("zz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "label not found: zz");
  EXPECT_EQ(missing.error().Code(), 4);

  ASSERT_TRUE(fd.doc->AddMixin("m"));
  ASSERT_TRUE(fd.doc->AddMixin("m"));
  EXPECT_EQ(fd.doc->GetMixins(), std::vector<std::string>{"m"});
}

TEST(MetadataTest, StoredEntriesMergeIntoMemoryOnce) {
  auto store = std::make_shared<FakeStore>();
  DocumentMetadata stored;
  stored.ID = 77;
  stored.Set("uuid", JsonValue("stored-uuid"));
  stored.Set("extra", JsonValue(true));
  store->metadata = stored;
  auto fd = NewFakeDocument({}, store);
  EXPECT_EQ(fd.doc->GetUuid(), "stored-uuid");
  EXPECT_EQ(fd.doc->GetMetadata().ID, 0u);   // the stored id is not taken
  EXPECT_EQ(fd.doc->GetVersion(), "6.0.0");  // memory-only keys stay
  fd.doc->GetUuid();
  EXPECT_EQ(store->metadata_get_calls, 1);
}

TEST(MetadataTest, LoadFailureIsRetriedAndWriteFailureReturned) {
  auto store = std::make_shared<FakeStore>();
  DocumentMetadata stored;
  stored.Set("uuid", JsonValue("late"));
  store->metadata = stored;
  store->fail_metadata_get = true;
  auto fd = NewFakeDocument({}, store);
  std::string first = fd.doc->GetUuid();  // works with memory
  EXPECT_NE(first, "late");
  store->fail_metadata_get = false;
  EXPECT_EQ(fd.doc->GetUuid(), "late");

  store->fail_metadata_set = true;
  Status status = fd.doc->SetMetadata("owner", JsonValue("bob"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "metadata write failed");
  EXPECT_EQ(fd.doc->GetDocumentMetadataMap().at("owner"), "bob");
  // SetSource ignores the failure.
  fd.doc->SetSource(std::make_shared<SourceMetadata>());
  EXPECT_NE(fd.doc->GetSource(), nullptr);
}

TEST(MetadataTest, ClosedDocumentRefusesChanges) {
  auto fd = NewFakeDocument();
  DocumentTestPeer::MarkClosed(*fd.doc);
  const Error* closed = &ErrDocumentClosed;
  EXPECT_TRUE(Is(fd.doc->SetMetadata("a", JsonValue(1)).error(), *closed));
  EXPECT_TRUE(
      Is(fd.doc->SetDocumentMetadataValue("a", JsonValue(1)).error(), *closed));
  EXPECT_TRUE(Is(fd.doc->AddLabel("l").error(), *closed));
  EXPECT_TRUE(Is(fd.doc->RemoveLabel("l").error(), *closed));
  EXPECT_TRUE(Is(fd.doc->AddMixin("m").error(), *closed));
  EXPECT_TRUE(Is(fd.doc->GetLabels().error(), *closed));
  EXPECT_TRUE(Is(fd.doc->GetDocumentStatistics().error(), *closed));
  // Reads without a closed check still answer.
  EXPECT_EQ(fd.doc->GetVersion(), "6.0.0");
  EXPECT_EQ(fd.doc->GetDocumentFilename(), "document");
}

TEST(MetadataTest, DocumentFilenameFromStoredRecord) {
  struct Case {
    const char* name;
    JsonMap stored;
    const char* want;
  };
  const Case cases[] = {
      {"none", {}, "document"},
      {"path first", {{"path", "p.pdf"}, {"filename", "f.pdf"}}, "p.pdf"},
      {"empty text skipped", {{"path", ""}, {"filename", "f.pdf"}}, "f.pdf"},
      {"source map",
       {{"source", JsonValue({{"original_path", "/x/y.pdf"}})}},
       "/x/y.pdf"},
      {"source map filename first",
       {{"source",
         JsonValue({{"original_filename", "a"}, {"original_path", "b"}})}},
       "a"},
  };
  for (const Case& c : cases) {
    auto store = std::make_shared<FakeStore>();
    DocumentMetadata stored;
    for (const auto& [k, v] : c.stored) stored.Set(k, v);
    store->metadata = stored;
    auto fd = NewFakeDocument({}, store);
    EXPECT_EQ(fd.doc->GetDocumentFilename(), c.want) << c.name;
  }
}

TEST(MetadataTest, Statistics) {
  auto fd = NewFakeDocument();
  ManualClock clock(TimePoint(std::chrono::seconds(1'700'000'000)));
  fd.doc->SetClock(&clock);
  auto store = fd.manager->store();
  store->Insert("root", std::nullopt, std::nullopt);
  store->TypeId("unused");
  store->tag_count = 2;
  store->content_exception_count = 1;
  Result<DocumentStatistics> stats = fd.doc->GetDocumentStatistics();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->TotalNodes, 1);
  EXPECT_EQ(stats->NodeTypeCount,
            (std::map<std::string, int64_t>{{"root", 1}, {"unused", 0}}));
  EXPECT_EQ(stats->TotalTags, 2);
  EXPECT_EQ(stats->TotalFeatures, 0);
  EXPECT_EQ(stats->TotalExceptions, 1);
  EXPECT_EQ(stats->Version, "6.0.0");
  EXPECT_EQ(stats->GeneratedAt.UnixSeconds(), 1'700'000'000);
  EXPECT_FALSE(stats->IsEmpty());
}

TEST(MetadataTest, ParseSourceMetadataTakesOnlyTexts) {
  EXPECT_EQ(ParseSourceMetadata(nullptr), nullptr);
  JsonMap map{{"originalFilename", "a.pdf"},
              {"checksum", 5},
              {"headers", JsonValue::array()},
              {"unknown", "x"}};
  auto source = ParseSourceMetadata(&map);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->OriginalFilename, "a.pdf");
  EXPECT_FALSE(source->Checksum.has_value());
  EXPECT_FALSE(source->Headers.has_value());
  auto fields = source->JsonFields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].first, "originalFilename");
}

}  // namespace
}  // namespace morvix::model

// The metadata operations of a document, on real storage.
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "model/review_records.h"
#include "model_fixture.h"

namespace morvix::model {
namespace {

using testkit::ErrorIs;
using testkit::HasErrorText;
using testkit::IsOk;

// Exercises a document's metadata calls against an in-memory SQLite database, from labels and user
// keys to the source record, filename and statistics. Tests of stored state change the metadata
// row through a document or Store, then build another document on the same connection with
// NewDocument and check what it loads. Documents made this way leave the shared database open when
// they go, while closing doc_ closes it. CountWrites has to run before Writes, because it creates
// the table that Writes counts.
class MetadataTest : public ModelTest {
 protected:
  // Stores `record` as the document's metadata row.
  void Store(const DocumentMetadata& record) {
    ASSERT_THAT(doc_->GetRepos()->Metadata().Set(record), IsOk());
  }
  // Counts the metadata writes from now on.
  void CountWrites() {
    // Table and trigger are temporary, so they exist on this connection only and leave the
    // document schema alone. The trigger adds one row for each inserted metadata row, so Writes
    // sees inserts rather than reads or other statements. A second call in the same test would
    // fail on the existing names.
    Exec(
        "CREATE TEMP TABLE md_writes(n); CREATE TEMP TRIGGER count_md AFTER "
        "INSERT ON mrvx_metadata BEGIN INSERT INTO md_writes VALUES (1); END");
  }
  int64_t Writes() { return Count("SELECT COUNT(*) FROM md_writes"); }
  // The document's metadata in memory, as one JSON object.
  static JsonValue Snapshot(Document& doc) {
    JsonValue all = JsonValue::object();
    const DocumentMetadata flat = doc.GetMetadata();
    // ToJson turns typed values such as the source record into plain JSON, so two snapshots
    // compare by content and not by pointer.
    for (const auto& [key, value] : *flat.Data) all[key] = value.ToJson();
    return all;
  }
  static DocumentMetadata WithSourceRecord(
      std::shared_ptr<const SourceMetadata> source) {
    DocumentMetadata metadata;
    // The value holds the typed record itself, not its JSON form. That is why the document can
    // hand back the very same pointer until the metadata is read again from the store.
    metadata.Set("source", MetadataValue(std::move(source)));
    return metadata;
  }
};

TEST_F(MetadataTest, RoundTripThroughStoreKeepsReservedAndUserKeys) {
  auto source = std::make_shared<SourceMetadata>();
  source->OriginalFilename = "in.pdf";
  source->Connector = "text";
  source->Headers = JsonMap{{"x-id", JsonValue("7")}};
  {
    auto fd = NewDocument(WithSourceRecord(source));
    ASSERT_TRUE(fd->AddLabel("invoice"));
    ASSERT_TRUE(fd->AddMixin("ocr"));
    // "statusId" is a reserved key and "owner" is not, so the two take different routes: one is
    // kept beside the version and labels, the other in the user map. Both must survive the store.
    ASSERT_TRUE(fd->SetMetadata("statusId", JsonValue(3)));
    ASSERT_TRUE(fd->SetMetadata("owner", JsonValue("ann")));
    // The typed source is handed back as the same record.
    EXPECT_EQ(fd->GetSource(), source);
  }
  // A second document over the same store loads what the first stored.
  auto fd = NewDocument();
  ASSERT_TRUE(fd->LoadMetadata());
  EXPECT_EQ(*fd->GetLabels(), std::vector<std::string>{"invoice"});
  EXPECT_EQ(fd->GetMixins(), std::vector<std::string>{"ocr"});
  EXPECT_EQ(fd->GetVersion(), "6.0.0");
  DocumentMetadata flat = fd->GetMetadata();
  EXPECT_EQ(flat.Get("statusId")->json(), 3);
  EXPECT_EQ(flat.Get("owner")->json(), "ann");
  // The flat copy lifts user entries to the top level, which is how "owner" is found directly
  // above. The nested map that held them is therefore not a key of its own.
  EXPECT_EQ(flat.Get("metadata"), nullptr);
  // The source comes back from its stored JSON object with the same fields.
  std::shared_ptr<const SourceMetadata> back = fd->GetSource();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->OriginalFilename, "in.pdf");
  EXPECT_EQ(back->Connector, "text");
  EXPECT_EQ(back->Headers, source->Headers);
  EXPECT_FALSE(back->MimeType.has_value());
}

TEST_F(MetadataTest, EmptyUserMapRoundTrips) {
  {
    auto fd = NewDocument();
    EXPECT_TRUE(fd->GetDocumentMetadataMap().empty());
    ASSERT_TRUE(fd->SetDocumentMetadataValue("k", JsonValue(1)));
    // An absent value removes a user key, so this write leaves a map that is empty but was once
    // filled.
    ASSERT_TRUE(fd->SetDocumentMetadataValue("k", std::nullopt));
  }
  auto fd = NewDocument();
  ASSERT_TRUE(fd->LoadMetadata());
  EXPECT_TRUE(fd->GetDocumentMetadataMap().empty());
  // Reads the row through the repository instead of the document: the document shows an empty map
  // even when the stored value is not a map, so only the row itself proves that an object was
  // written.
  auto stored = doc_->GetRepos()->Metadata().Get();
  ASSERT_THAT(stored, IsOk());
  EXPECT_TRUE(stored->Get("metadata")->IsObject());
}

TEST_F(MetadataTest, ReservedKeysAndUserMap) {
  auto fd = doc_;
  // An absent value under a reserved key stores null; the key stays.
  ASSERT_TRUE(fd->SetMetadata("uuid", std::nullopt));
  // A null uuid reads as empty text; it is neither an error nor replaced by a new value.
  EXPECT_EQ(fd->GetUuid(), "");
  ASSERT_NE(fd->GetMetadata().Get("uuid"), nullptr);

  // A user key over a reserved one wins in the flat copy only.
  ASSERT_TRUE(fd->SetDocumentMetadataValue("version", JsonValue("user")));
  EXPECT_EQ(fd->GetVersion(), "6.0.0");
  EXPECT_EQ(fd->GetMetadata().Get("version")->json(), "user");

  ASSERT_TRUE(fd->SetMetadata("owner", JsonValue("ann")));
  // Unlike "uuid" above, "owner" is not reserved, so the absent value erases the entry instead of
  // storing null.
  ASSERT_TRUE(fd->SetMetadata("owner", std::nullopt));
  EXPECT_FALSE(fd->GetDocumentMetadataMap().contains("owner"));
}

TEST_F(MetadataTest, NonMapUserValueIsReplacedByEmptyMap) {
  DocumentMetadata stored;
  stored.Set("metadata", JsonValue("not a map"));
  Store(stored);
  auto fd = NewDocument();
  EXPECT_TRUE(fd->GetDocumentMetadataMap().empty());
  // The unusable text is dropped from the flat copy too, so callers never meet "metadata" there as
  // a plain value.
  EXPECT_TRUE(fd->GetMetadata().Get("metadata") == nullptr);
}

TEST_F(MetadataTest, LabelsAndMixins) {
  DocumentMetadata stored;
  // Only text entries count as labels: 1 and null are skipped, while order and the repeated "a"
  // are kept, giving a, b, a.
  stored.Set("labels", JsonValue::array({"a", 1, nullptr, "b", "a"}));
  Store(stored);
  auto fd = NewDocument();
  EXPECT_EQ(*fd->GetLabels(), (std::vector<std::string>{"a", "b", "a"}));

  // Counting starts after the row was seeded, so the insert made by Store is not part of the
  // result.
  CountWrites();
  ASSERT_TRUE(fd->AddLabel("b"));  // present: nothing written
  EXPECT_EQ(Writes(), 0);
  // Removal takes out every match, not just the first: a, b, a becomes b.
  ASSERT_TRUE(fd->RemoveLabel("a"));
  EXPECT_EQ(*fd->GetLabels(), std::vector<std::string>{"b"});
  // Removing an unknown label is an error, whereas adding a label that is already present succeeds
  // without a write.
  Status missing = fd->RemoveLabel("zz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "label not found: zz");

  ASSERT_TRUE(fd->AddMixin("m"));
  ASSERT_TRUE(fd->AddMixin("m"));
  EXPECT_EQ(fd->GetMixins(), std::vector<std::string>{"m"});
}

TEST_F(MetadataTest, StoredEntriesMergeIntoMemoryOnce) {
  DocumentMetadata stored;
  stored.ID = 77;
  stored.Set("uuid", JsonValue("stored-uuid"));
  stored.Set("extra", JsonValue(true));
  Store(stored);
  auto fd = NewDocument();
  // No LoadMetadata call is needed here; the first getter reads the stored row by itself.
  EXPECT_EQ(fd->GetUuid(), "stored-uuid");
  EXPECT_EQ(fd->GetMetadata().ID, 0u);   // the stored id is not taken
  EXPECT_EQ(fd->GetVersion(), "6.0.0");  // memory-only keys stay
  // Read once: a later change of the stored row is not merged again.
  Store(DocumentMetadata{});
  EXPECT_EQ(fd->GetUuid(), "stored-uuid");
}

TEST_F(MetadataTest, LoadFailureIsRetriedAndWriteFailureReturned) {
  DocumentMetadata stored;
  stored.Set("uuid", JsonValue("late"));
  Store(stored);
  // With the table renamed, the read of the metadata row fails although the connection still
  // works. Renaming it back later restores the same row.
  Exec("ALTER TABLE mrvx_metadata RENAME TO metadata_gone");
  auto fd = NewDocument();
  std::string first = fd->GetUuid();  // works with memory
  EXPECT_NE(first, "late");
  Exec("ALTER TABLE metadata_gone RENAME TO mrvx_metadata");
  // The same document now finds the stored uuid, so a failed load must not be remembered as done.
  EXPECT_EQ(fd->GetUuid(), "late");

  testkit::FailWrites(*conn_, "INSERT", "mrvx_metadata",
                      "metadata write failed");
  EXPECT_THAT(fd->SetMetadata("owner", JsonValue("bob")),
              HasErrorText("metadata write failed"));
  // The key must not linger in memory after the failed write, or the document would show a value
  // that was never stored.
  EXPECT_FALSE(fd->GetDocumentMetadataMap().contains("owner"));
  // So does SetSource; the record in memory stays as it was.
  EXPECT_THAT(fd->SetSource(std::make_shared<SourceMetadata>()),
              HasErrorText("metadata write failed"));
  EXPECT_EQ(fd->GetSource(), nullptr);
}

// A refused metadata write leaves the metadata in memory as it was, so the
// next write that succeeds does not store the refused change.
TEST_F(MetadataTest, RefusedWritesAreNotStoredByTheNextWrite) {
  struct Case {
    const char* name;
    std::function<Status(Document&)> refused;
  };
  // One entry for each kind of change: adding and removing, user and reserved keys, plain values
  // and the typed source. The removals need the "kept" entries seeded in the loop, since removing
  // an unknown label fails for a different reason.
  const Case cases[] = {
      {"label", [](Document& d) { return d.AddLabel("refused"); }},
      {"mixin", [](Document& d) { return d.AddMixin("refused"); }},
      {"removed label", [](Document& d) { return d.RemoveLabel("kept"); }},
      {"free metadata key",
       [](Document& d) {
         return d.SetDocumentMetadataValue("refused", JsonValue(1));
       }},
      {"removed free metadata key",
       [](Document& d) {
         return d.SetDocumentMetadataValue("kept", std::nullopt);
       }},
      {"metadata key",
       [](Document& d) { return d.SetMetadata("refused", JsonValue(2)); }},
      {"reserved key",
       [](Document& d) { return d.SetMetadata("statusId", JsonValue(9)); }},
      {"source",
       [](Document& d) {
         auto source = std::make_shared<SourceMetadata>();
         source->OriginalFilename = "refused.pdf";
         return d.SetSource(source);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same row, which replaces the "later" label stored by the case
    // before it.
    DocumentMetadata stored;
    stored.Set("labels", JsonValue::array({"kept"}));
    stored.Set("metadata", JsonValue({{"kept", true}}));
    Store(stored);
    auto fd = NewDocument();
    // Taken before writes are blocked, so it shows the seeded entries merged with those the
    // document made itself.
    const JsonValue before = Snapshot(*fd);

    testkit::FailWrites(*conn_, "INSERT", "mrvx_metadata", "refused");
    EXPECT_THAT(c.refused(*fd), HasErrorText("refused"));
    testkit::AllowWrites(*conn_, "INSERT", "mrvx_metadata");
    EXPECT_EQ(Snapshot(*fd), before);

    // The next write stores its own change and nothing of the refused one.
    ASSERT_THAT(fd->AddLabel("later"), IsOk());
    auto reread = NewDocument();
    ASSERT_THAT(reread->LoadMetadata(), IsOk());
    // If the refused label had stayed in memory, this write would store kept, refused, later; if
    // the refused removal had, only later would be left.
    EXPECT_EQ(*reread->GetLabels(),
              (std::vector<std::string>{"kept", "later"}));
    EXPECT_EQ(reread->GetMixins(), std::vector<std::string>{});
    EXPECT_EQ(reread->GetDocumentMetadataMap(),
              (JsonMap{{"kept", JsonValue(true)}}));
    EXPECT_EQ(reread->GetMetadata().Get("statusId"), nullptr);
    EXPECT_EQ(reread->GetSource(), nullptr);
  }
}

TEST_F(MetadataTest, ClosedDocumentRefusesChanges) {
  // This is the fixture's first document, so closing it also closes the database. The reads at the
  // end of the test must therefore be answered from memory.
  auto fd = doc_;
  ASSERT_THAT(fd->Close(), IsOk());
  const Error* closed = &ErrDocumentClosed;
  EXPECT_TRUE(Is(fd->SetMetadata("a", JsonValue(1)).error(), *closed));
  EXPECT_TRUE(
      Is(fd->SetDocumentMetadataValue("a", JsonValue(1)).error(), *closed));
  EXPECT_TRUE(Is(fd->AddLabel("l").error(), *closed));
  EXPECT_TRUE(Is(fd->RemoveLabel("l").error(), *closed));
  EXPECT_TRUE(Is(fd->AddMixin("m").error(), *closed));
  EXPECT_TRUE(Is(fd->GetLabels().error(), *closed));
  EXPECT_TRUE(Is(fd->GetDocumentStatistics().error(), *closed));
  // Reads without a closed check still answer.
  EXPECT_EQ(fd->GetVersion(), "6.0.0");
  EXPECT_EQ(fd->GetDocumentFilename(), "document");
}

TEST_F(MetadataTest, DocumentFilenameFromStoredRecord) {
  struct Case {
    const char* name;
    JsonMap stored;
    const char* want;
  };
  // The cases pin the order of choice: "path" comes before "filename", and empty text is passed
  // over. Inside a source map the snake-case keys are tried before the camel-case ones, and within
  // each style the filename before the path. "document" is the fallback.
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
      {"the system's own source keys",
       {{"source", JsonValue({{"originalPath", "/in/b.pdf"},
                              {"originalFilename", "b.pdf"}})}},
       "b.pdf"},
      {"snake-case keys before the system's",
       {{"source",
         JsonValue({{"originalFilename", "b.pdf"}, {"original_path", "/p"}})}},
       "/p"},
  };
  for (const Case& c : cases) {
    DocumentMetadata stored;
    for (const auto& [k, v] : c.stored) stored.Set(k, v);
    // Storing replaces the whole row; otherwise the "path" of an earlier case would still win in
    // the source cases.
    Store(stored);
    EXPECT_EQ(NewDocument()->GetDocumentFilename(), c.want) << c.name;
  }
}

TEST_F(MetadataTest, DocumentFilenameFromSourceSetByTheDocument) {
  auto source = std::make_shared<SourceMetadata>();
  source->OriginalPath = "/in/scan.pdf";
  ASSERT_THAT(doc_->SetSource(source), IsOk());
  EXPECT_EQ(doc_->GetDocumentFilename(), "/in/scan.pdf");
  // Works on a copy, since a document can hold the caller's own record and an edit in place could
  // change it without a SetSource call.
  auto named = std::make_shared<SourceMetadata>(*source);
  named->OriginalFilename = "scan.pdf";
  ASSERT_THAT(doc_->SetSource(named), IsOk());
  EXPECT_EQ(doc_->GetDocumentFilename(), "scan.pdf");
}

TEST_F(MetadataTest, Statistics) {
  auto fd = doc_;
  ManualClock clock(TimePoint(std::chrono::seconds(1'700'000'000)));
  fd->SetClock(&clock);
  Insert("root", std::nullopt, std::nullopt);
  // Creates a node type that no node uses. It must still be listed, with a count of 0, so the
  // counts cannot come from the node rows alone.
  ASSERT_THAT(doc_->GetRepos()->ContentNodeTypes().GetOrCreate("unused"),
              IsOk());
  Result<DocumentStatistics> stats = fd->GetDocumentStatistics();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->TotalNodes, 1);
  EXPECT_EQ(stats->NodeTypeCount,
            (std::map<std::string, int64_t>{{"root", 1}, {"unused", 0}}));
  EXPECT_EQ(stats->TotalTags, 0);
  EXPECT_EQ(stats->TotalFeatures, 0);
  EXPECT_EQ(stats->TotalExceptions, 0);

  // Stored content exceptions are counted, open or closed; those only in
  // the document's memory are not.
  for (const char* message : {"first", "second"}) {
    ContentException stored{.Message = message, .Open = true};
    ASSERT_THAT(fd->AddException(stored), IsOk());
  }
  // Leaves one closed and one open stored exception, so the total of 2 shows that the open flag
  // plays no part.
  Exec("UPDATE mrvx_content_exceptions SET open = 0 WHERE message = 'first'");
  fd->AddContentException(ContentException{.Message = "in memory only"});
  stats = fd->GetDocumentStatistics();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->TotalExceptions, 2);
  EXPECT_EQ(stats->Version, "6.0.0");
  EXPECT_EQ(stats->GeneratedAt.UnixSeconds(), 1'700'000'000);
  EXPECT_FALSE(stats->IsEmpty());
}

TEST_F(MetadataTest, ParseSourceMetadataTakesOnlyTexts) {
  EXPECT_EQ(ParseSourceMetadata(nullptr), nullptr);
  // One usable entry among three to ignore: a number where text is expected, an array where
  // headers need a map, and a key the record does not have.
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
  // JsonFields lists only fields that are set, so a single pair confirms that nothing else was
  // taken over.
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].first, "originalFilename");
}

}  // namespace
}  // namespace morvix::model

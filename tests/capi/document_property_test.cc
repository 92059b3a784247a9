// Document properties, processing steps and external data through the C
// interface: what each getter writes, what each setter accepts and refuses,
// and that refused input changes nothing.
#include <string>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

// The scratch directory holds the files that tests save. Tests that save and reopen put the new
// handle back into doc_, so later checks read what came from the file.
class DocumentPropertyTest : public host::DocumentTest {
 protected:
  host::ScratchDir dir_;
};

TEST_F(DocumentPropertyTest, NewDocument) {
  // A UUID in text form is 32 hex digits and 4 hyphens.
  EXPECT_EQ(Take(GetDocumentUUID(doc_)).size(), 36u);
  EXPECT_EQ(Take(GetDocumentVersion(doc_)), "6.0.0");
  EXPECT_EQ(Take(GetDocumentMetadata(doc_)), "{}");
  EXPECT_EQ(Take(GetDocumentLabels(doc_)), "[]");
  EXPECT_EQ(Take(GetDocumentMixins(doc_)), "[]");
  EXPECT_EQ(Take(GetDocumentSource(doc_)), "{}");
  EXPECT_EQ(Take(GetDocumentFilename(doc_)), "document");
  EXPECT_EQ(Take(GetDocumentProcessingSteps(doc_)), "[]");
  EXPECT_EQ(Take(GetExternalDataKeys(doc_)), "[]");
  // An unset ref is a null pointer, not an empty string, and the check at the end of the test
  // shows that this null is not reported as an error.
  EXPECT_EQ(Document_GetRef(doc_), nullptr);
  EXPECT_EQ(Document_GetDeleteOnClose(doc_), 0);
  EXPECT_NO_LAST_ERROR();
}

// A value that parses as JSON is stored as that JSON, other text is stored as a string, and an
// empty or null value removes the key.
TEST_F(DocumentPropertyTest, MetadataValues) {
  struct MetadataCase {
    const char* value;
    const char* want;  // GetDocumentMetadata afterwards
  };
  // The cases share one document and one key, so order matters: the empty string follows a stored
  // object and the null follows 1.5, which makes "{}" proof that the key was removed and not
  // merely never set.
  const MetadataCase cases[] = {
      {"42", R"({"k":42})"},
      {"not json", R"({"k":"not json"})"},
      {R"({"a":[1,"b"]})", R"({"k":{"a":[1,"b"]}})"},
      {"", "{}"},
      {"1.5", R"({"k":1.5})"},
      {nullptr, "{}"},
  };
  for (const MetadataCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "NULL");
    EXPECT_EQ(SetDocumentMetadata(doc_, "k", c.value), 1);
    EXPECT_EQ(Take(GetDocumentMetadata(doc_)), c.want);
  }
  EXPECT_NO_LAST_ERROR();
}

TEST_F(DocumentPropertyTest, RefAndLabels) {
  Document_SetRef(doc_, "ref-1");
  EXPECT_EQ(Take(Document_GetRef(doc_)), "ref-1");
  Document_SetRef(doc_, nullptr);
  EXPECT_EQ(Document_GetRef(doc_), nullptr);

  EXPECT_EQ(AddDocumentLabel(doc_, "b"), 1);
  EXPECT_EQ(AddDocumentLabel(doc_, "a"), 1);
  // Adding a label twice succeeds but stores it once, at the place of its first add, so the list
  // is b, a.
  EXPECT_EQ(AddDocumentLabel(doc_, "b"), 1);
  EXPECT_EQ(Take(GetDocumentLabels(doc_)), R"(["b","a"])");
  EXPECT_EQ(RemoveDocumentLabel(doc_, "b"), 1);
  EXPECT_EQ(Take(GetDocumentLabels(doc_)), R"(["a"])");
  // Removing a label that is not there is a failure, unlike adding one that is.
  EXPECT_EQ(RemoveDocumentLabel(doc_, "zz"), 0);
  EXPECT_LAST_ERROR(100, "failed to remove label: label not found: zz");
  EXPECT_EQ(AddDocumentLabel(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "label cannot be null");
  EXPECT_EQ(RemoveDocumentLabel(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "label cannot be null");

  EXPECT_EQ(AddDocumentMixin(doc_, "m<1>"), 1);
  EXPECT_EQ(AddDocumentMixin(doc_, "m<1>"), 1);
  // Mixins drop duplicates as labels do, and the JSON answer escapes < and >.
  EXPECT_EQ(Take(GetDocumentMixins(doc_)), R"(["m\u003c1\u003e"])");
  EXPECT_EQ(AddDocumentMixin(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "mixin cannot be null");
}

TEST_F(DocumentPropertyTest, SourceAndFileName) {
  // Keys match without regard to case, as MIMETYPE shows, and an unknown key is dropped without an
  // error. The answer has its own member order: originalPath comes first although it was given
  // second.
  EXPECT_EQ(
      SetDocumentSource(
          doc_, R"({"MIMETYPE":"application/pdf","originalPath":"/in/a.pdf",)"
                R"("headers":{"x":1},"unknown":5})"),
      1);
  EXPECT_EQ(Take(GetDocumentSource(doc_)),
            R"({"originalPath":"/in/a.pdf","mimeType":"application/pdf",)"
            R"("headers":{"x":1}})");
  // With no originalFilename the path stands in for the name, whole and not cut to its last part.
  EXPECT_EQ(Take(GetDocumentFilename(doc_)), "/in/a.pdf");
  // Setting the source replaces it whole: the path, type and headers given before are gone, as the
  // last check of this test confirms.
  EXPECT_EQ(SetDocumentSource(doc_, R"({"originalFilename":"a.pdf"})"), 1);
  EXPECT_EQ(Take(GetDocumentFilename(doc_)), "a.pdf");

  struct BadSource {
    const char* json;
    const char* message;
  };
  // Null and empty text are refused as parse failures; they do not clear the source. Text of the
  // right shape is still refused when a member has the wrong type.
  const BadSource cases[] = {
      {nullptr, "failed to parse source metadata JSON: "},
      {"", "failed to parse source metadata JSON: "},
      {"[1]",
       "failed to parse source metadata JSON: json: cannot unmarshal "
       "array into the source metadata"},
      {R"({"connector":7})",
       "failed to parse source metadata JSON: json: cannot unmarshal number "
       "into field \"connector\" of type string"},
      {R"({"headers":"h"})",
       "failed to parse source metadata JSON: json: cannot unmarshal string "
       "into field \"headers\" of type map"},
  };
  for (const BadSource& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "NULL");
    EXPECT_EQ(SetDocumentSource(doc_, c.json), 0);
    EXPECT_LAST_ERROR_PREFIX(100, c.message);
  }
  // The five refused calls left the source from the last successful one in place.
  EXPECT_EQ(Take(GetDocumentSource(doc_)), R"({"originalFilename":"a.pdf"})");
}

TEST_F(DocumentPropertyTest, SourceOfCreatedDocuments) {
  const uint64_t text_doc = CreateDocumentFromText("a b", nullptr, 0);
  ASSERT_NE(text_doc, 0u);
  // A document made from text records a connector but no file name, so its name falls back to
  // "document".
  EXPECT_EQ(Take(GetDocumentSource(text_doc)), R"({"connector":"text"})");
  EXPECT_EQ(Take(GetDocumentFilename(text_doc)), "document");
  EXPECT_EQ(CloseDocument(text_doc), 0);

  // A source given at creation names the document.
  const uint64_t named =
      CreateDocument(R"({"source":{"originalFilename":"in.pdf"}})");
  ASSERT_NE(named, 0u);
  EXPECT_EQ(Take(GetDocumentFilename(named)), "in.pdf");
  EXPECT_EQ(CloseDocument(named), 0);
}

TEST_F(DocumentPropertyTest, Statistics) {
  Child(root_, "para", "a");
  Child(root_, "para", "b");
  const std::string stats = Take(GetDocumentStatistics(doc_));
  const std::string uuid = Take(GetDocumentUUID(doc_));
  // Calling rfind with position 0 can match only at the start, so this is a prefix test. The three
  // nodes are the root and the two paragraphs.
  EXPECT_EQ(stats.rfind(R"({"uuid":")" + uuid +
                            R"(","version":"6.0.0","totalNodes":3,)"
                            R"("nodeTypeCount":{"para":2,"root":1},)",
                        0),
            0u)
      << stats;
  // The searched text stops at the opening quote of generatedAt, since the time itself changes
  // from run to run.
  EXPECT_NE(stats.find(R"("totalExceptions":0,"generatedAt":")"),
            std::string::npos)
      << stats;

  // Every stored content exception counts, however it was stored.
  ASSERT_EQ(AddDocumentException(doc_, R"({"message":"a"})"), 1)
      << host::Last().message;
  ASSERT_EQ(AddDocumentException(doc_, R"({"message":"b","open":true})"), 1);
  EXPECT_NE(Take(GetDocumentStatistics(doc_))
                .find(R"("totalExceptions":2,"generatedAt":")"),
            std::string::npos);
  ASSERT_EQ(ReplaceAllExceptions(
                doc_, R"([{"message":"x"},{"message":"y"},{"message":"z"}])"),
            1)
      << host::Last().message;
  // Replacing discards the two exceptions added before, so the count is 3 and not 5.
  EXPECT_NE(Take(GetDocumentStatistics(doc_))
                .find(R"("totalExceptions":3,"generatedAt":")"),
            std::string::npos);
  EXPECT_NO_LAST_ERROR();
}

// A label refused because another document holds the file's write lock is
// not stored by the next write that succeeds.
TEST_F(DocumentPropertyTest, RefusedLabelIsNotStoredByALaterWrite) {
  const std::string path = dir_.File("locked.mrvx");
  ASSERT_EQ(SaveDocument(doc_, path.c_str()), 0) << host::Last().message;
  // Both handles work on the file itself, neither detached nor in memory, so they compete for the
  // same lock.
  const uint64_t holder = OpenDocument(path.c_str(), 0, 0, 0);
  const uint64_t writer = OpenDocument(path.c_str(), 0, 0, 0);
  ASSERT_NE(holder, 0u) << host::Last().message;
  ASSERT_NE(writer, 0u) << host::Last().message;
  ASSERT_EQ(Take(GetDocumentLabels(writer)), "[]");
  // The begin alone is enough to block the writer; the holder changes nothing in its transaction.
  ASSERT_EQ(BeginTransaction(holder), 1) << host::Last().message;
  // Refused once the busy timeout has passed.
  EXPECT_EQ(AddDocumentLabel(writer, "refused"), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to add label: ");
  // The refused label must be gone from the writer's memory too, not just missing from the file.
  EXPECT_EQ(Take(GetDocumentLabels(writer)), "[]");
  ASSERT_EQ(RollbackTransaction(holder), 1);
  // This write follows the release of the lock. Had the refused label lingered in memory, it could
  // have reached the file along with the mixin.
  ASSERT_EQ(AddDocumentMixin(writer, "later"), 1) << host::Last().message;
  EXPECT_EQ(CloseDocument(writer), 0);
  EXPECT_EQ(CloseDocument(holder), 0);

  // Opening the file afresh shows what was stored, apart from what the writer held in memory.
  const uint64_t reopened = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(reopened, 0u) << host::Last().message;
  EXPECT_EQ(Take(GetDocumentLabels(reopened)), "[]");
  EXPECT_EQ(Take(GetDocumentMixins(reopened)), R"(["later"])");
  EXPECT_EQ(CloseDocument(reopened), 0);
  EXPECT_NO_LAST_ERROR();
}

// A rollback leaves the document's memory as the database holds it (a commit
// keeps it), whatever database the document works on; a later write stores
// nothing that was rolled back.
TEST_F(DocumentPropertyTest, RollbackUndoesTheDocumentsMemory) {
  const std::string file = dir_.File("base.mrvx");
  ASSERT_EQ(SaveDocument(doc_, file.c_str()), 0) << host::Last().message;
  struct Kind {
    const char* name;
    // These are passed as the second and third arguments of OpenDocument. The -1 in detached
    // selects CreateDocument instead.
    int detached, in_memory;  // -1: a new document, never a file
  };
  const Kind kinds[] = {{"created", -1, -1},
                        {"in place", 0, 0},
                        {"detached", 1, 0},
                        {"in memory", 0, 1}};
  int run = 0;
  for (const Kind& kind : kinds) {
    // Four kinds with two endings give eight runs, numbered doc0 to doc7.
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (commit ? " commit" : " rollback"));
      const std::string path = dir_.File("doc" + std::to_string(run++));
      // Each run gets its own copy of the base file, because the in-place document writes to the
      // file it opens and would otherwise change the starting point of later runs.
      ASSERT_EQ(std::system(("cp '" + file + "' '" + path + "'").c_str()), 0);
      const uint64_t doc =
          kind.detached < 0
              ? CreateDocument(nullptr)
              : OpenDocument(path.c_str(), kind.detached, kind.in_memory, 0);
      ASSERT_NE(doc, 0u) << host::Last().message;
      const std::string json_before = Take(GetDocumentJSON(doc));

      ASSERT_EQ(BeginTransaction(doc), 1) << host::Last().message;
      // The writes up to the end of the transaction touch labels, metadata, mixins, source,
      // validations and exceptions in turn, so a part that the rollback forgets shows up below.
      ASSERT_EQ(AddDocumentLabel(doc, "rolled-back"), 1);
      ASSERT_EQ(SetDocumentMetadata(doc, "k", "1"), 1);
      ASSERT_EQ(AddDocumentMixin(doc, "m"), 1);
      ASSERT_EQ(SetDocumentSource(doc, R"({"originalFilename":"a.pdf"})"), 1);
      ASSERT_EQ(SetDocumentValidationsList(
                    doc, R"([{"taxonomyRef":"tx","taxonPath":"p"}])"),
                1);
      ASSERT_EQ(AddDocumentException(doc, R"({"message":"e"})"), 1);
      // The two functions have the same signature, so the conditional picks one and the call
      // applies to whichever was picked.
      ASSERT_EQ((commit ? CommitTransaction : RollbackTransaction)(doc), 1)
          << host::Last().message;

      // These lists already include "later", which is added further down, before the labels are
      // read.
      const std::string labels =
          commit ? R"(["rolled-back","later"])" : R"(["later"])";
      const std::string metadata = commit ? R"({"k":1})" : "{}";
      const std::string mixins = commit ? R"(["m"])" : "[]";
      const std::string source =
          commit ? R"({"originalFilename":"a.pdf"})" : "{}";
      // The export must be taken before "later" is added; otherwise it could not equal the export
      // from before the transaction.
      const std::string json = Take(GetDocumentJSON(doc));
      // The export names these two sections only if there is something in them, so they must be
      // present after a commit and absent after a rollback.
      EXPECT_EQ(json.find(R"("validations")") != std::string::npos, commit);
      EXPECT_EQ(json.find(R"("exceptions")") != std::string::npos, commit);
      if (!commit) {
        EXPECT_EQ(json, json_before);
      }
      // A write after the end of the transaction would carry any leftover in memory into the
      // database, where the reopened document would show it.
      ASSERT_EQ(AddDocumentLabel(doc, "later"), 1) << host::Last().message;
      EXPECT_EQ(Take(GetDocumentLabels(doc)), labels);
      EXPECT_EQ(Take(GetDocumentMetadata(doc)), metadata);
      EXPECT_EQ(Take(GetDocumentMixins(doc)), mixins);
      EXPECT_EQ(Take(GetDocumentSource(doc)), source);
      EXPECT_NO_LAST_ERROR();

      // What the database holds (the file itself for the in-place document).
      uint64_t stored = doc;
      // The in-place document is closed and its own file read, with no save in between, as a save
      // could hide that the file lacked something. The other three kinds are saved under a new
      // name and reopened.
      if (kind.detached == 0 && kind.in_memory == 0) {
        EXPECT_EQ(CloseDocument(doc), 0);
        stored = OpenDocument(path.c_str(), 1, 0, 0);
      } else {
        stored = host::SaveCloseReopen(doc, path + ".saved");
      }
      ASSERT_NE(stored, 0u) << host::Last().message;
      EXPECT_EQ(Take(GetDocumentLabels(stored)), labels);
      EXPECT_EQ(Take(GetDocumentMetadata(stored)), metadata);
      EXPECT_EQ(Take(GetDocumentMixins(stored)), mixins);
      EXPECT_EQ(Take(GetDocumentSource(stored)), source);
      EXPECT_EQ(CloseDocument(stored), 0);
      EXPECT_NO_LAST_ERROR();
    }
  }
}

// A begin refused while a transaction is open leaves that transaction as it
// was: its rollback still puts the memory back as it was at the begin that
// opened it, however many begins were refused meanwhile.
TEST_F(DocumentPropertyTest, RefusedBeginKeepsTheOpenTransaction) {
  // Both rounds use the same document. The first ends by adding "later" outside a transaction, so
  // the second must come back to that label after its rollback and not to an empty list.
  for (const int refused : {1, 3}) {
    SCOPED_TRACE(refused);
    ASSERT_EQ(BeginTransaction(doc_), 1) << host::Last().message;
    ASSERT_EQ(SetDocumentMetadata(doc_, "k", "\"v\""), 1);
    for (int i = 0; i < refused; ++i) {
      EXPECT_EQ(BeginTransaction(doc_), 0);
      EXPECT_LAST_ERROR(100,
                        "failed to begin transaction: cannot start a "
                        "transaction within a transaction");
      // Each label is added after a refused begin and still belongs to the first transaction. In
      // the second round L0, L1 and L2 must all go; if a refused begin had taken a new snapshot,
      // some of them would survive.
      ASSERT_EQ(AddDocumentLabel(doc_, ("L" + std::to_string(i)).c_str()), 1);
    }
    ASSERT_EQ(RollbackTransaction(doc_), 1) << host::Last().message;
    EXPECT_EQ(Take(GetDocumentMetadata(doc_)), "{}");
    EXPECT_EQ(Take(GetDocumentLabels(doc_)),
              refused == 1 ? "[]" : R"(["later"])");
    // In the second round this label is already there, so the add succeeds and the list still
    // holds it once.
    ASSERT_EQ(AddDocumentLabel(doc_, "later"), 1);
  }
  // The old root handle names a node of the document about to be closed, so it is freed here and a
  // new one is taken from the reopened document.
  FreeHandle(root_);
  doc_ = host::SaveCloseReopen(doc_, dir_.File("doc.mrvx"));
  root_ = GetDocumentContentNode(doc_);
  EXPECT_EQ(Take(GetDocumentMetadata(doc_)), "{}");
  EXPECT_EQ(Take(GetDocumentLabels(doc_)), R"(["later"])");
  EXPECT_NO_LAST_ERROR();
}

// The list is stored as steps with ids of their own and read back in a fixed form.
TEST_F(DocumentPropertyTest, ProcessingSteps) {
  const char* steps =
      R"([{"uuid":"s1","name":"ocr","startTimestamp":"2024-05-01T09:30:00.5Z",)"
      R"("duration":0,"metadata":{"b":1,"a":"x"},"presentationMetadata":{},)"
      R"("children":[{"uuid":"c","name":"kid"}],"knowledgeItems":[{}]},)"
      R"({"UUID":"s2","Name":"parse"}])";
  ASSERT_EQ(SetDocumentProcessingSteps(doc_, steps), 1) << host::Last().message;
  const std::string stored = Take(GetDocumentProcessingSteps(doc_));
  // The steps get ids 1 and 2, the keys UUID and Name match without regard to case, and metadata
  // keys come back sorted. A duration of 0 is kept because it was given, while the empty
  // presentationMetadata, the children and the knowledge items do not appear in the answer.
  EXPECT_EQ(
      stored,
      R"([{"id":1,"uuid":"s1","name":"ocr",)"
      R"("startTimestamp":"2024-05-01T09:30:00.5Z","duration":0,)"
      R"("metadata":{"a":"x","b":1}},{"id":2,"uuid":"s2","name":"parse"}])");

  // Refused input and a failure midway leave the stored steps as they were.
  struct BadSteps {
    const char* json;
    const char* message;
  };
  // The first four cases fail while the text is read; the fourth shows that children are checked
  // although they are not given back. The last parses, then fails on the second step because both
  // share the uuid "n", so the first step and the removal of the old list must be undone.
  const BadSteps cases[] = {
      {"{", "failed to unmarshal processing steps JSON: "},
      {R"({"uuid":"x"})",
       "failed to unmarshal processing steps JSON: json: cannot unmarshal "
       "object into a list of processing steps"},
      {R"([{"duration":"long"}])",
       "failed to unmarshal processing steps JSON: json: cannot unmarshal "
       "string into field \"duration\" of type int64"},
      {R"([{"children":[1]}])",
       "failed to unmarshal processing steps JSON: json: cannot unmarshal "
       "number into a processing step"},
      {R"([{"uuid":"n","name":"a"},{"uuid":"n","name":"b"}])",
       "failed to create processing step: UNIQUE constraint failed"},
  };
  for (const BadSteps& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(SetDocumentProcessingSteps(doc_, c.json), 0);
    EXPECT_LAST_ERROR_PREFIX(100, c.message);
    EXPECT_EQ(Take(GetDocumentProcessingSteps(doc_)), stored);
  }

  doc_ = host::SaveCloseReopen(doc_, dir_.File("steps.mrvx"));
  ASSERT_NE(doc_, 0u);
  // The ids are part of the compared text, so they too must survive the save.
  EXPECT_EQ(Take(GetDocumentProcessingSteps(doc_)), stored);
  // A null pointer clears the list, unlike in SetDocumentSource, where it is an error. The empty
  // list and the JSON null are accepted too.
  EXPECT_EQ(SetDocumentProcessingSteps(doc_, nullptr), 1);
  EXPECT_EQ(Take(GetDocumentProcessingSteps(doc_)), "[]");
  EXPECT_EQ(SetDocumentProcessingSteps(doc_, "[]"), 1);
  EXPECT_EQ(SetDocumentProcessingSteps(doc_, "null"), 1);
}

TEST_F(DocumentPropertyTest, ExternalData) {
  // Reading a key that was never set answers "{}" and also creates the key, which is why it is
  // listed next.
  EXPECT_EQ(Take(GetExternalData(doc_, "never-set")), "{}");
  EXPECT_EQ(Take(GetExternalDataKeys(doc_)), R"(["never-set"])");
  EXPECT_EQ(SetExternalData(doc_, "k", R"({"b":[1],"a":"<x>"})"), 1);
  // A second set replaces the whole value: member "a" is gone, not merged.
  EXPECT_EQ(SetExternalData(doc_, "k", R"({"b":2})"), 1);
  EXPECT_EQ(Take(GetExternalData(doc_, "k")), R"({"b":2})");
  EXPECT_EQ(Take(GetExternalDataKeys(doc_)), R"(["never-set","k"])");

  struct BadData {
    const char* key;
    const char* json;
    const char* message;
  };
  // The last two cases carry valid JSON, so only the missing key can be the reason for the
  // refusal.
  const BadData cases[] = {
      {"k", nullptr, "failed to parse external data JSON: "},
      {"k", "[1]",
       "failed to parse external data JSON: json: cannot "
       "unmarshal array into the external data"},
      {"k", "{oops", "failed to parse external data JSON: "},
      {"", "{}", "external data key cannot be empty"},
      {nullptr, "{}", "external data key cannot be empty"},
  };
  for (const BadData& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "NULL");
    EXPECT_EQ(SetExternalData(doc_, c.key, c.json), 0);
    EXPECT_LAST_ERROR_PREFIX(100, c.message);
  }
  // The getter refuses a null key with a null pointer, and its message wraps the one that the
  // setter gives.
  EXPECT_EQ(GetExternalData(doc_, nullptr), nullptr);
  EXPECT_LAST_ERROR(100,
                    "failed to get external data: external data key cannot "
                    "be empty");
  EXPECT_EQ(Take(GetExternalData(doc_, "k")), R"({"b":2})");

  doc_ = host::SaveCloseReopen(doc_, dir_.File("external.mrvx"));
  ASSERT_NE(doc_, 0u);
  EXPECT_EQ(Take(GetExternalData(doc_, "k")), R"({"b":2})");
  // The key that only a read created is saved with the document as well.
  EXPECT_EQ(Take(GetExternalDataKeys(doc_)), R"(["never-set","k"])");
}

TEST_F(DocumentPropertyTest, PropertiesRoundTripThroughSavedFile) {
  // The value is JSON text, so the inner quotes make it the string bob.
  EXPECT_EQ(SetDocumentMetadata(doc_, "owner", "\"bob\""), 1);
  EXPECT_EQ(AddDocumentLabel(doc_, "l"), 1);
  EXPECT_EQ(AddDocumentMixin(doc_, "m"), 1);
  EXPECT_EQ(SetDocumentSource(doc_, R"({"connector":"s3"})"), 1);
  const std::string uuid = Take(GetDocumentUUID(doc_));
  doc_ = host::SaveCloseReopen(doc_, dir_.File("props.mrvx"));
  ASSERT_NE(doc_, 0u);
  // Saving and reopening keeps the UUID; the reopened file is the same document, not a new one.
  EXPECT_EQ(Take(GetDocumentUUID(doc_)), uuid);
  EXPECT_EQ(Take(GetDocumentMetadata(doc_)), R"({"owner":"bob"})");
  EXPECT_EQ(Take(GetDocumentLabels(doc_)), R"(["l"])");
  EXPECT_EQ(Take(GetDocumentMixins(doc_)), R"(["m"])");
  EXPECT_EQ(Take(GetDocumentSource(doc_)), R"({"connector":"s3"})");
  // An opened file is a detached copy that goes when the document closes.
  EXPECT_EQ(Document_GetDeleteOnClose(doc_), 1);
}

// A saved file altered with SQL so that reads fail or find the wrong kinds:
// the exports that answer "[]", "" or "document" instead of failing do so.
TEST_F(DocumentPropertyTest, UnreadableRecordsGiveEmptyAnswers) {
  // Saving an entry for "k" first means that the failed read at the end comes from the altered
  // table and not from a key that was never set.
  EXPECT_EQ(SetExternalData(doc_, "k", "{}"), 1);
  const std::string path = dir_.File("damaged.mrvx");
  ASSERT_EQ(SaveDocument(doc_, path.c_str()), 0);
  ASSERT_EQ(CloseDocument(doc_), 0);
  // Clears the closed handle, so that doc_ does not hold it if an assertion ends the test before
  // the file is opened again.
  doc_ = 0;
  // The new table has no rows and no column for the data. The metadata gets a number, a boolean
  // and another number where the uuid, the version and the file name should be strings.
  host::RunSql(path, R"sql(
    ALTER TABLE mrvx_external_data RENAME TO old_external_data;
    CREATE TABLE mrvx_external_data (id INTEGER PRIMARY KEY, key TEXT);
    UPDATE mrvx_metadata SET metadata =
        '{"data":{"uuid":5,"version":true,"source":{"originalFilename":7}}}';
  )sql");
  doc_ = OpenDocument(path.c_str(), 1, 0, 0);
  // Opening does not fail on these records; the damage shows only when they are read.
  ASSERT_NE(doc_, 0u) << host::Last().message;
  EXPECT_EQ(Take(GetExternalDataKeys(doc_)), "[]");
  EXPECT_EQ(Take(GetDocumentUUID(doc_)), "");
  EXPECT_EQ(Take(GetDocumentVersion(doc_)), "");
  EXPECT_EQ(Take(GetDocumentFilename(doc_)), "document");
  EXPECT_EQ(Take(GetDocumentSource(doc_)), "{}");
  // The empty answers above are not reported as errors, so a host cannot tell them from truly
  // empty values by the last error.
  EXPECT_NO_LAST_ERROR();
  // Reading one entry does not fall back to an empty answer: it returns null and sets the error.
  EXPECT_EQ(GetExternalData(doc_, "k"), nullptr);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to get external data: ");
}

}  // namespace

// Data objects, data attributes and data exceptions through morvix.h: the
// JSON they are exchanged as, not-found failures with code 2, the failure
// texts of the read exports, and bad JSON that stores nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;

// Tail shared by the not-found failures below. Each export puts its own prefix before it, and
// those tests compare the whole text together with code 2.
constexpr char kNoRows[] = "sql: no rows in result set";

// The tests expect the first object they create to get id 1 and the next ones 2 and 3, so each
// must start on a document that holds no data objects.
class DataObjectExportsTest : public host::DocumentTest {
 protected:
  // Gives the stored object's JSON as the export returns it, or "<null>" when the export fails.
  std::string Create(const char* json) {
    return Take(DocumentCreateDataObject(doc_, json));
  }
};

// One document is carried through all the steps, so the ids and the stored rows a step expects
// depend on every step before it.
TEST_F(DataObjectExportsTest, CreateReadUpdateDelete) {
  EXPECT_EQ(Take(DocumentGetDataObjects(doc_)), "[]");
  EXPECT_EQ(Create(R"({"uuid":"a","path":"invoice","taxonomyRef":"tx"})"),
            R"({"id":1,"path":"invoice","taxonomyRef":"tx","uuid":"a"})");
  EXPECT_EQ(Take(DocumentGetDataObjectByUUID(doc_, "a")),
            R"({"id":1,"path":"invoice","taxonomyRef":"tx","uuid":"a"})");
  // A parent id that is no number is ignored: the object is a root.
  EXPECT_EQ(Create(R"({"uuid":"b","parentId":"5"})"), R"({"id":2,"uuid":"b"})");
  // The fraction of a parent id is cut off, so 1.9 names object 1. The id in the JSON is ignored
  // on creation: the object gets 3, the next free one, and not 99.
  EXPECT_EQ(Create(R"({"uuid":"c","parentId":1.9,"id":99})"),
            R"({"id":3,"parentId":1,"uuid":"c"})");
  EXPECT_EQ(Take(GetDataObjectsByParentID(doc_, 1)),
            R"([{"id":3,"parentId":1,"uuid":"c"}])");
  // Parent id 0 does not stand for "no parent": objects 1 and 2 are roots at this point, yet the
  // list is empty.
  EXPECT_EQ(Take(GetDataObjectsByParentID(doc_, 0)), "[]");
  // The lookup matches the object's own uuid and answers with a list, here of one object.
  EXPECT_EQ(Take(DocumentGetDataObjectsByGroupUUID(doc_, "c")),
            R"([{"id":3,"parentId":1,"uuid":"c"}])");
  EXPECT_NO_LAST_ERROR();

  // The uuid "a" is already taken by object 1, and the database's own constraint refuses the
  // second one.
  EXPECT_EQ(Create(R"({"uuid":"a"})"), "<null>");
  EXPECT_LAST_ERROR_PREFIX(
      100, "failed to create data object: UNIQUE constraint failed");
  // No object has id 42, so the foreign key refuses the row. Compare the parent id given as text
  // above, which is dropped before it can reach that check.
  EXPECT_EQ(Create(R"({"parentId":42})"), "<null>");
  EXPECT_LAST_ERROR_PREFIX(100, "failed to create data object: FOREIGN KEY");

  // Every key left out empties its field.
  EXPECT_EQ(Take(DocumentUpdateDataObject(doc_, 777, R"({"id":1,"path":"p"})")),
            R"({"id":1,"path":"p"})");
  // The id in the JSON chose the row: object 1 changed although the argument said 777. Its uuid
  // and taxonomyRef are gone, while object 3 is still its child.
  EXPECT_EQ(Take(DocumentGetDataObjects(doc_)),
            R"([{"id":1,"path":"p"},{"id":2,"uuid":"b"},)"
            R"({"id":3,"parentId":1,"uuid":"c"}])");
  // Updating an id that no row has still answers with the JSON it was given. No row is made, as
  // the list read after the deletions shows no object 50.
  EXPECT_EQ(Take(DocumentUpdateDataObject(doc_, 0, R"({"id":50,"path":"x"})")),
            R"({"id":50,"path":"x"})");

  // Deleting an id that does not exist counts as success.
  EXPECT_EQ(DocumentDeleteDataObject(doc_, 12345), 1);
  // Deleting a parent takes its children along: object 3 goes with object 1, and only object 2 is
  // left.
  EXPECT_EQ(DocumentDeleteDataObject(doc_, 1), 1);
  EXPECT_EQ(Take(DocumentGetDataObjects(doc_)), R"([{"id":2,"uuid":"b"}])");
  EXPECT_NO_LAST_ERROR();
}

TEST_F(DataObjectExportsTest, LookupsOfOneRecordFailWithNotFound) {
  // The cast gives the three entries one type; a bare nullptr in the braced list would not
  // compile. An empty and a NULL uuid must fail just like an unknown one.
  for (const char* uuid : {"nope", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(Take(DocumentGetDataObjectByUUID(doc_, uuid)), "<null>");
    EXPECT_LAST_ERROR(
        2, std::string("failed to get data object by UUID: ") + kNoRows);
    // Although it returns a list, this lookup fails when nothing matches instead of answering
    // "[]", and with the same message as the lookup of a single object.
    EXPECT_EQ(Take(DocumentGetDataObjectsByGroupUUID(doc_, uuid)), "<null>");
    EXPECT_LAST_ERROR(
        2, std::string("failed to get data object by UUID: ") + kNoRows);
  }
  // Here failure is an empty text, not NULL as for the object lookups above.
  EXPECT_EQ(Take(DocumentGetDataAttributeByID(doc_, 7)), "");
  EXPECT_LAST_ERROR(2, std::string("failed to get data attribute: ") + kNoRows);
  EXPECT_EQ(CloseException(doc_, 7, "x"), 0);
  EXPECT_LAST_ERROR(
      2, std::string("failed to close exception: failed to get exception: ") +
             kNoRows);
}

TEST_F(DataObjectExportsTest, DataAttributes) {
  // Takes id 1, which the attributes below refer to.
  Create(R"({"uuid":"o"})");
  EXPECT_EQ(Take(DocumentGetDataAttributes(doc_, 1)), "[]");
  // An object that does not exist reads like one without attributes: an empty list and no error.
  EXPECT_EQ(Take(DocumentGetDataAttributesByDataObjectID(doc_, 99)), "[]");
  EXPECT_NO_LAST_ERROR();

  // The return value is the new attribute's id; 0 means failure.
  const int id = DocumentCreateDataAttribute(
      doc_, R"({"dataObjectId":1,"value":"12.50","decimalValue":12.5,)"
            R"("confidence":0.9,"dateValue":"2024-01-01T00:00:00Z",)"
            R"("dataFeatures":{"currency":"EUR","n":2}})");
  ASSERT_EQ(id, 1) << host::Last().message;
  const std::string json = Take(DocumentGetDataAttributeByID(doc_, 1));
  // Confidence is held in single precision: 0.9 becomes the nearest float, which prints as
  // 0.8999999761581421 once widened to double.
  EXPECT_NE(json.find(R"("confidence":0.8999999761581421,)"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("dataFeatures":{"currency":"EUR","n":2},)"),
            std::string::npos)
      << json;
  // The three keys are matched as one piece of text, so their order counts too. "truncated" is
  // written as false although the input did not give it.
  EXPECT_NE(json.find(R"("decimalValue":12.5,"id":1,"truncated":false,)"),
            std::string::npos)
      << json;
  // The dateValue given at creation does not come back.
  EXPECT_EQ(json.find("dateValue"), std::string::npos) << json;
  const size_t created = json.find(R"("createdOn":")");
  const size_t updated = json.find(R"("updatedOn":")");
  // These must stop the test: npos + 13 wraps round to 12, and the comparison below would read the
  // wrong part of the text.
  ASSERT_NE(created, std::string::npos);
  ASSERT_NE(updated, std::string::npos);
  // Either key with its colon and opening quote is 13 characters long, so this compares the first
  // 20 characters of the two times, which must agree on a new attribute.
  EXPECT_EQ(json.substr(created + 13, 20), json.substr(updated + 13, 20));
  EXPECT_EQ(Take(DocumentGetDataAttributes(doc_, 1)), "[" + json + "]");

  // An update replaces the whole attribute: decimalValue and dataFeatures, left out here, are gone
  // afterwards.
  EXPECT_EQ(DocumentUpdateDataAttribute(
                doc_, R"({"id":1,"dataObjectId":1,"value":"x"})"),
            1);
  const std::string updated_json = Take(DocumentGetDataAttributeByID(doc_, 1));
  EXPECT_NE(updated_json.find(R"("value":"x")"), std::string::npos);
  EXPECT_EQ(updated_json.find("decimalValue"), std::string::npos);
  EXPECT_EQ(updated_json.find("dataFeatures"), std::string::npos);
  // As with data objects, updating an unknown id reports success.
  EXPECT_EQ(DocumentUpdateDataAttribute(doc_, R"({"id":77,"value":"x"})"), 1);

  // A data object id given as text is no id: the reference fails.
  EXPECT_EQ(DocumentCreateDataAttribute(doc_, R"({"dataObjectId":"1"})"), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to create data attribute: FOREIGN KEY");
  EXPECT_EQ(DocumentDeleteDataAttribute(doc_, 77), 1);
  EXPECT_EQ(DocumentDeleteDataAttribute(doc_, 1), 1);
  EXPECT_EQ(Take(DocumentGetDataAttributes(doc_, 1)), "[]");
  EXPECT_NO_LAST_ERROR();
}

// These exports answer a failure with "[]" or "", which can look like an empty result, so a host
// has to read the last error to tell the two apart.
TEST_F(DataObjectExportsTest, ReadExportsAnswerTextsOnFailure) {
  EXPECT_EQ(Take(DocumentGetDataAttributes(0, 1)), "[]");
  EXPECT_LAST_ERROR(100, "invalid document handle");
  EXPECT_EQ(Take(DocumentGetDataAttributesByDataObjectID(root_, 1)), "[]");
  EXPECT_LAST_ERROR(100, "invalid document handle");
  EXPECT_EQ(Take(DocumentGetDataAttributeByID(0, 1)), "");
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

// Bad JSON: the export's own message, and nothing stored.
struct BadJsonCase {
  const char* name;
  // Calls the export with the document and the text, and returns true when the export gave its
  // failure value, be it NULL or 0.
  std::function<bool(uint64_t, const char*)> fails;
  // Only the start of the message is compared; the parser's own detail follows it.
  const char* prefix;
  const char* bad;
};

TEST_F(DataObjectExportsTest, BadJsonStoresNothing) {
  // Frees the text in both outcomes, so an unexpected success does not leak; on the expected path
  // FreeString is handed NULL.
  auto text_fails = [](char* s) {
    FreeString(s);
    return s == nullptr;
  };
  // The bad texts are either broken JSON or JSON of the wrong shape, such as a negative id or an
  // object where a list is wanted. Three of the lists hold a good or differently bad entry, and
  // none of it may be stored.
  const BadJsonCase cases[] = {
      {"DocumentCreateDataObject",
       [&](uint64_t d, const char* j) {
         return text_fails(DocumentCreateDataObject(d, j));
       },
       "failed to parse data object JSON: ", "{"},
      {"DocumentCreateDataObject id",
       [&](uint64_t d, const char* j) {
         return text_fails(DocumentCreateDataObject(d, j));
       },
       "failed to parse data object JSON: ", R"({"id":-3})"},
      {"DocumentCreateDataAttribute",
       [](uint64_t d, const char* j) {
         return DocumentCreateDataAttribute(d, j) == 0;
       },
       "failed to unmarshal attribute JSON: ", "[1,"},
      {"CreateDataException",
       [](uint64_t d, const char* j) { return CreateDataException(d, j) == 0; },
       "failed to parse exception JSON: ", "[]"},
      {"AddDocumentException",
       [](uint64_t d, const char* j) {
         return AddDocumentException(d, j) == 0;
       },
       "failed to parse exception JSON: ", R"({"message":5})"},
      {"ReplaceAllExceptions",
       [](uint64_t d, const char* j) {
         return ReplaceAllExceptions(d, j) == 0;
       },
       "failed to parse exceptions JSON: ", "{}"},
      {"SetDocumentValidationsList",
       [](uint64_t d, const char* j) {
         return SetDocumentValidationsList(d, j) == 0;
       },
       "failed to unmarshal validations JSON: ",
       R"([{"taxonomyRef":"a"},{"validation":[]}])"},
      {"SetKnowledge",
       [](uint64_t d, const char* j) { return SetKnowledge(d, j) == 0; },
       "failed to unmarshal knowledge items JSON: ",
       R"([{"uuid":"a"},{"active":"yes"}])"},
      {"SetDocumentKnowledgeFeatures",
       [](uint64_t d, const char* j) {
         return SetDocumentKnowledgeFeatures(d, j) == 0;
       },
       "failed to unmarshal features JSON: ", R"([{"properties":[]}])"},
  };
  for (const BadJsonCase& c : cases) {
    EXPECT_TRUE(c.fails(doc_, c.bad)) << c.name;
    EXPECT_LAST_ERROR_PREFIX(100, c.prefix);
  }
  // NULL texts of the list setters have messages of their own.
  EXPECT_EQ(SetDocumentValidationsList(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "validations JSON is null");
  EXPECT_EQ(SetDocumentKnowledgeFeatures(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "features JSON is null");
  EXPECT_EQ(SetKnowledge(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "items JSON is null");
  EXPECT_EQ(AddDocumentException(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "exception JSON cannot be null");
  // Unlike the setters above, this one reports NULL as a parse failure, so only the prefix is
  // compared.
  EXPECT_EQ(ReplaceAllExceptions(doc_, nullptr), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to parse exceptions JSON: ");

  // Reads the lists back after all the failures. A setter that stored its good first entry before
  // reaching the bad second one would show up here.
  for (auto* list :
       {DocumentGetDataObjects, GetAllDataExceptions, GetDocumentExceptions,
        GetValidations, GetKnowledge, GetDocumentKnowledgeFeatures}) {
    EXPECT_EQ(Take(list(doc_)), "[]");
  }
  // The failures above must not linger: after successful reads the last error is expected to be
  // empty.
  EXPECT_NO_LAST_ERROR();
}

// Every document export of this family: handle 0 and a node handle each
// give the failure value and "invalid document handle".
TEST_F(DataObjectExportsTest, DocumentHandleArguments) {
  auto text_fails = [](char* s) {
    FreeString(s);
    return s == nullptr;
  };
  // The other arguments are well formed, so the handle is what must be refused. It has to be
  // checked before any lookup: uuid "a" is not stored either, and would otherwise give code 2
  // instead of 100.
  const std::pair<const char*, std::function<bool(uint64_t)>> cases[] = {
      {"DocumentGetDataObjects",
       [&](uint64_t h) { return text_fails(DocumentGetDataObjects(h)); }},
      {"DocumentGetDataObjectByUUID",
       [&](uint64_t h) {
         return text_fails(DocumentGetDataObjectByUUID(h, "a"));
       }},
      {"DocumentGetDataObjectsByGroupUUID",
       [&](uint64_t h) {
         return text_fails(DocumentGetDataObjectsByGroupUUID(h, "a"));
       }},
      {"GetDataObjectsByParentID",
       [&](uint64_t h) { return text_fails(GetDataObjectsByParentID(h, 1)); }},
      {"DocumentCreateDataObject",
       [&](uint64_t h) {
         return text_fails(DocumentCreateDataObject(h, "{}"));
       }},
      {"DocumentUpdateDataObject",
       [&](uint64_t h) {
         return text_fails(DocumentUpdateDataObject(h, 0, "{}"));
       }},
      {"DocumentDeleteDataObject",
       [](uint64_t h) { return DocumentDeleteDataObject(h, 1) == 0; }},
      {"DocumentCreateDataAttribute",
       [](uint64_t h) { return DocumentCreateDataAttribute(h, "{}") == 0; }},
      {"DocumentUpdateDataAttribute",
       [](uint64_t h) { return DocumentUpdateDataAttribute(h, "{}") == 0; }},
      {"DocumentDeleteDataAttribute",
       [](uint64_t h) { return DocumentDeleteDataAttribute(h, 1) == 0; }},
      {"GetOpenExceptions",
       [&](uint64_t h) { return text_fails(GetOpenExceptions(h)); }},
      {"CloseException",
       [](uint64_t h) { return CloseException(h, 1, nullptr) == 0; }},
      {"ReplaceAllExceptions",
       [](uint64_t h) { return ReplaceAllExceptions(h, "[]") == 0; }},
      {"CreateDataException",
       [](uint64_t h) { return CreateDataException(h, "{}") == 0; }},
      {"GetValidations",
       [&](uint64_t h) { return text_fails(GetValidations(h)); }},
      {"SetDocumentValidationsList",
       [](uint64_t h) { return SetDocumentValidationsList(h, "[]") == 0; }},
      {"GetDocumentKnowledgeFeatures",
       [&](uint64_t h) { return text_fails(GetDocumentKnowledgeFeatures(h)); }},
      {"SetDocumentKnowledgeFeatures",
       [](uint64_t h) { return SetDocumentKnowledgeFeatures(h, "[]") == 0; }},
      {"GetKnowledge", [&](uint64_t h) { return text_fails(GetKnowledge(h)); }},
      {"SetKnowledge", [](uint64_t h) { return SetKnowledge(h, "[]") == 0; }},
      {"GetAllDataExceptions",
       [&](uint64_t h) { return text_fails(GetAllDataExceptions(h)); }},
      {"GetDocumentExceptions",
       [&](uint64_t h) { return text_fails(GetDocumentExceptions(h)); }},
      {"AddDocumentException",
       [](uint64_t h) { return AddDocumentException(h, "{}") == 0; }},
  };
  for (const auto& [name, fails] : cases) {
    // Spelled uint64_t{0} because the braced list needs one type for both entries. root_ is a live
    // handle, but of a node, so checking merely that a handle exists would not be enough.
    for (uint64_t handle : {uint64_t{0}, root_}) {
      EXPECT_TRUE(fails(handle)) << name;
      EXPECT_LAST_ERROR(100, "invalid document handle");
    }
  }
}

}  // namespace

// Content exceptions, taxon validations and knowledge through morvix.h, and
// every record of the extraction family surviving SaveDocument and
// OpenDocument.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host.h"

namespace {

using host::Take;

// The tests write record ids as literals, which works because each starts with a document that has
// no such records: the first one stored gets id 1.
class ReviewExportsTest : public host::DocumentTest {};

TEST_F(ReviewExportsTest, ContentExceptions) {
  EXPECT_EQ(Take(GetOpenExceptions(doc_)), "[]");
  // "Message" is accepted in another case than the stored key, and the id 99 is ignored: the
  // listing shows id 1.
  ASSERT_EQ(AddDocumentException(
                doc_, R"({"Message":"m","severity":"ERROR","open":true,)"
                      R"("nodeUuid":"12","tag":"t","id":99})"),
            1)
      << host::Last().message;
  EXPECT_EQ(Take(GetDocumentExceptions(doc_)),
            R"([{"id":1,"message":"m","exceptionType":"","severity":"ERROR",)"
            R"("open":true,"nodeUuid":"12","tag":"t"}])");
  // The same exception in the other shape: keys ascend, and the node key is spelled nodeUUID here
  // but nodeUuid in the full list.
  EXPECT_EQ(Take(GetOpenExceptions(doc_)),
            R"([{"exceptionType":"","id":1,"message":"m","nodeUUID":"12",)"
            R"("open":true,"severity":"ERROR","tag":"t"}])");

  EXPECT_EQ(CloseException(doc_, 1, "fixed"), 1);
  EXPECT_EQ(Take(GetOpenExceptions(doc_)), "[]");
  // Closing a closed exception again succeeds, and a null comment leaves the stored "fixed" in
  // place. The record shows the closed state by leaving out "open".
  EXPECT_EQ(CloseException(doc_, 1, nullptr), 1);
  EXPECT_EQ(Take(GetDocumentExceptions(doc_)),
            R"([{"id":1,"message":"m","exceptionType":"","severity":"ERROR",)"
            R"("closingComment":"fixed","nodeUuid":"12","tag":"t"}])");

  // The replacement list uses exact snake-case keys; camel case counts as
  // absent, and the new exceptions are stored closed.
  ASSERT_EQ(
      ReplaceAllExceptions(doc_, R"([{"message":"m2","severity":"ERROR",)"
                                 R"("exception_type":"T","node_uuid":"12"},)"
                                 R"({"exceptionType":"camel"}])"),
      1);
  EXPECT_EQ(Take(GetOpenExceptions(doc_)), "[]");
  // Ids go on from 2 after the replacement instead of starting again at 1. The item with only a
  // camel-case key is still stored, with empty texts.
  EXPECT_EQ(Take(GetDocumentExceptions(doc_)),
            R"([{"id":2,"message":"m2","exceptionType":"T","severity":"ERROR",)"
            R"("nodeUuid":"12"},{"id":3,"message":"","exceptionType":"",)"
            R"("severity":""}])");
  for (const char* empty : {"[]", "null"}) {
    ASSERT_EQ(ReplaceAllExceptions(doc_, empty), 1);
    EXPECT_EQ(Take(GetDocumentExceptions(doc_)), "[]");
  }
  EXPECT_NO_LAST_ERROR();
}

TEST_F(ReviewExportsTest, DataExceptions) {
  // Take is called only to release the returned text. The object gets id 1, which the exception
  // and the delete below rely on.
  Take(DocumentCreateDataObject(doc_, R"({"uuid":"o"})"));
  // A data_object_id of 0 means no object: the exception is stored and listed without
  // dataObjectId.
  ASSERT_EQ(
      CreateDataException(doc_, R"({"message":"m","severity":"ERROR",)"
                                R"("exception_type":"T","data_object_id":0})"),
      1);
  // The fraction is cut off, so 1.5 links to object 1, and the camel-case exceptionType is
  // ignored.
  ASSERT_EQ(
      CreateDataException(doc_, R"({"message":"on o","data_object_id":1.5,)"
                                R"("path":"invoice","exceptionType":"camel"})"),
      1);
  EXPECT_EQ(Take(GetAllDataExceptions(doc_)),
            R"([{"id":1,"message":"m","exceptionType":"T","severity":"ERROR"},)"
            R"({"id":2,"message":"on o","exceptionType":"","severity":"",)"
            R"("path":"invoice","dataObjectId":1}])");
  EXPECT_EQ(CreateDataException(doc_, R"({"data_object_id":55})"), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to create data exception: FOREIGN KEY");
  // Deleting the object takes its exceptions along.
  EXPECT_EQ(DocumentDeleteDataObject(doc_, 1), 1);
  // Only exception 2 was linked to object 1, so the unlinked exception 1 stays.
  EXPECT_EQ(
      Take(GetAllDataExceptions(doc_)),
      R"([{"id":1,"message":"m","exceptionType":"T","severity":"ERROR"}])");
}

TEST_F(ReviewExportsTest, ValidationsAndKnowledge) {
  const char* validations =
      R"([{"taxonomyRef":"tx","taxonPath":"invoice","validation":)"
      R"({"name":"positive","ruleFormula":"x \u003e 0","disabled":false}},)"
      R"({"taxonomyRef":"tx","taxonPath":"lines","validation":null}])";
  ASSERT_EQ(SetDocumentValidationsList(doc_, validations), 1);
  // A null validation is read back as an empty object, not as null.
  EXPECT_EQ(Take(GetValidations(doc_)),
            R"([{"taxonomyRef":"tx","taxonPath":"invoice","validation":)"
            R"({"name":"positive","ruleFormula":"x \u003e 0",)"
            R"("disabled":false}},{"taxonomyRef":"tx","taxonPath":"lines",)"
            R"("validation":{}}])");

  // Items get ids in the order given, so "b" is 1 and "a" is 2, but the listing follows
  // sequenceOrder and puts "a" first. A missing "active" is listed as false.
  ASSERT_EQ(SetKnowledge(doc_, R"([{"uuid":"b","sequenceOrder":2},)"
                               R"({"UUID":"a","sequenceOrder":1,)"
                               R"("active":true,"properties":{"k":1}}])"),
            1);
  const std::string knowledge =
      R"([{"id":2,"uuid":"a","sequenceOrder":1,"properties":{"k":1},)"
      R"("active":true},{"id":1,"uuid":"b","sequenceOrder":2,)"
      R"("active":false}])";
  EXPECT_EQ(Take(GetKnowledge(doc_)), knowledge);
  // Two items of one uuid: refused, and the stored items stay.
  EXPECT_EQ(SetKnowledge(doc_, R"([{"uuid":"x"},{"uuid":"x"}])"), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to set knowledge: UNIQUE constraint");
  // The call replaces the list as one step: the second "x" fails, and neither the first "x" nor
  // the removal of the old items remains.
  EXPECT_EQ(Take(GetKnowledge(doc_)), knowledge);

  ASSERT_EQ(SetDocumentKnowledgeFeatures(
                doc_, R"([{"knowledgeFeatureRef":"f","properties":{}},{}])"),
            1);
  // Empty properties are left out, and an empty item is still stored with just its id.
  EXPECT_EQ(Take(GetDocumentKnowledgeFeatures(doc_)),
            R"([{"id":1,"knowledgeFeatureRef":"f"},{"id":2}])");
  ASSERT_EQ(SetDocumentKnowledgeFeatures(doc_, "null"), 1);
  EXPECT_EQ(Take(GetDocumentKnowledgeFeatures(doc_)), "[]");
  EXPECT_NO_LAST_ERROR();
}

TEST_F(ReviewExportsTest, EveryRecordSurvivesSaveAndReopen) {
  Take(DocumentCreateDataObject(doc_, R"({"uuid":"o","path":"invoice"})"));
  // The child gets id 2 under object 1. The attribute, the data exception and the snapshot all
  // refer to that 2.
  Take(DocumentCreateDataObject(doc_, R"({"uuid":"c","parentId":1})"));
  ASSERT_EQ(DocumentCreateDataAttribute(
                doc_, R"({"dataObjectId":2,"value":"v","tag":"t",)"
                      R"("booleanValue":true,"dataFeatures":{"a":"b"}})"),
            1);
  ASSERT_EQ(CreateDataException(doc_, R"({"message":"d","data_object_id":2})"),
            1);
  ASSERT_EQ(AddDocumentException(doc_, R"({"message":"c","open":true})"), 1);
  ASSERT_EQ(SetDocumentValidationsList(
                doc_, R"([{"taxonomyRef":"t","validation":{"id":"v"}}])"),
            1);
  ASSERT_EQ(SetKnowledge(doc_, R"([{"uuid":"k","title":"T"}])"), 1);
  ASSERT_EQ(
      SetDocumentKnowledgeFeatures(doc_, R"([{"knowledgeFeatureRef":"f"}])"),
      1);

  // Joins eight listings into one text. It takes the handle as a parameter so that the same reads
  // run on the original and on the reopened document. Ids are part of the text, so they must
  // survive as well.
  auto snapshot = [](uint64_t d) {
    return Take(DocumentGetDataObjects(d)) +
           Take(DocumentGetDataAttributes(d, 2)) +
           Take(GetAllDataExceptions(d)) + Take(GetDocumentExceptions(d)) +
           Take(GetOpenExceptions(d)) + Take(GetValidations(d)) +
           Take(GetKnowledge(d)) + Take(GetDocumentKnowledgeFeatures(d));
  };
  const std::string before = snapshot(doc_);

  // An unset and an empty TMPDIR both lead to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string dir =
      std::string(base != nullptr && *base ? base : "/tmp") + "/reviewXXXXXX";
  // mkdtemp overwrites the X characters inside `dir` itself, so the path can be built only
  // afterwards.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/doc.mrvx";
  ASSERT_EQ(SaveDocument(doc_, path.c_str()), 0) << host::Last().message;
  // The file is opened under a second handle while doc_ is still open, so doc_ is left to the
  // fixture.
  const uint64_t reopened = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(reopened, 0u) << host::Last().message;
  EXPECT_EQ(snapshot(reopened), before);
  // Shows that the compared text really holds the attribute's features, since two listings that
  // both lack them would also be equal.
  EXPECT_NE(before.find(R"("dataFeatures":{"a":"b"})"), std::string::npos);
  EXPECT_EQ(CloseDocument(reopened), 0);
  // The file goes first because rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir.c_str());
  EXPECT_NO_LAST_ERROR();
}

}  // namespace

// The audit hooks and StartAudit, with a recording audit service: what is
// handed over, under which revision, what is logged, and when nothing happens.
#include "model/audit_hooks.h"

#include <string>
#include <vector>

#include "model/audit.h"
#include "model/data_object.h"
#include "model_fixture.h"
#include "testing/log_capture.h"

namespace morvix::model {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using ::testing::IsEmpty;
using testkit::IsOk;

// Records each call as "<operation> <revision id>"; StartAudit hands out
// revisions 100, 101, ... unless told to give none or to fail.
class RecordingAuditService : public AuditServiceInterface {
 public:
  // Shared by StartAudit and the audit methods, so one list shows both what was called and in
  // which order. The tests compare it whole, which makes an extra call fail as surely as an absent
  // one.
  std::vector<std::string> calls;
  // Makes StartAudit succeed with a null context, which is a different case from an error: the
  // hooks then stay silent instead of logging.
  bool start_gives_none = false;
  // Takes precedence over start_gives_none when both are set, because StartAudit looks at it
  // first.
  std::optional<Error> start_error;
  std::optional<Error> audit_error;

  Result<std::shared_ptr<AuditContext>> StartAudit(
      const std::optional<std::string>& username,
      const std::optional<std::string>& comment) override {
    // Recorded before the outcome is decided, so a refused or empty start still shows up. Absent
    // arguments become "-", which is why a revision started by a hook reads "StartAudit - -".
    calls.push_back("StartAudit " + username.value_or("-") + " " +
                    comment.value_or("-"));
    if (start_error) return Fail(*start_error);
    if (start_gives_none) return std::shared_ptr<AuditContext>();
    auto revision = std::make_shared<AuditRevision>();
    // The number moves on only when a context is really handed out: the first success gives 100,
    // the next 101, and a failed or empty start in between uses up none.
    revision->ID = next_revision_++;
    return std::make_shared<AuditContext>(AuditContext{revision});
  }
  Status AuditDataObjectCreate(const AuditContext& ac,
                               const DataObject&) override {
    return Record("DataObjectCreate", ac);
  }
  Status AuditDataObjectUpdate(const AuditContext& ac, const DataObject&,
                               const DataObject&) override {
    return Record("DataObjectUpdate", ac);
  }
  Status AuditDataObjectDelete(const AuditContext& ac,
                               const DataObject&) override {
    return Record("DataObjectDelete", ac);
  }
  Status AuditDataAttributeCreate(const AuditContext& ac,
                                  const DataAttribute&) override {
    return Record("DataAttributeCreate", ac);
  }
  Status AuditDataAttributeUpdate(const AuditContext& ac, const DataAttribute&,
                                  const DataAttribute&) override {
    return Record("DataAttributeUpdate", ac);
  }
  Status AuditDataAttributeDelete(const AuditContext& ac,
                                  const DataAttribute&) override {
    return Record("DataAttributeDelete", ac);
  }
  Status AuditDataExceptionCreate(const AuditContext& ac,
                                  const DataException&) override {
    return Record("DataExceptionCreate", ac);
  }
  // Not called by the hooks.
  Status AuditDataExceptionDelete(const AuditContext&,
                                  const DataException&) override {
    return Unexpected();
  }
  Status AuditDataExceptionUpdate(const AuditContext&, const DataException&,
                                  const DataException&) override {
    return Unexpected();
  }
  Status AuditTagCreate(const AuditContext&, const Tag&) override {
    return Unexpected();
  }
  Status AuditTagDelete(const AuditContext&, const Tag&) override {
    return Unexpected();
  }
  Status AuditTagUpdate(const AuditContext&, const Tag&, const Tag&) override {
    return Unexpected();
  }
  Status CommitAudit(const AuditContext&) override { return Unexpected(); }
  Result<std::vector<DataAttributeAudit>> GetDataAttributeHistory(
      uint64_t) override {
    // The queries fail without leaving an entry in calls, unlike the methods that go through
    // Unexpected().
    return Fail(Error("unexpected"));
  }
  Result<std::vector<DataExceptionAudit>> GetDataExceptionHistory(
      uint64_t) override {
    return Fail(Error("unexpected"));
  }
  Result<std::vector<DataObjectAudit>> GetDataObjectHistory(uint64_t) override {
    return Fail(Error("unexpected"));
  }
  Result<std::vector<TagAudit>> GetTagHistory(uint64_t) override {
    return Fail(Error("unexpected"));
  }
  Result<std::vector<AuditRevision>> ListRevisions() override {
    return Fail(Error("unexpected"));
  }

 private:
  Status Record(const char* what, const AuditContext& ac) {
    // The entry is made before audit_error is looked at, so a failing hand-over is still listed. A
    // context without a revision is written as 0, a number StartAudit does not give out.
    calls.push_back(std::string(what) + " " +
                    std::to_string(ac.Revision ? ac.Revision->ID : 0));
    if (audit_error) return Fail(*audit_error);
    return {};
  }
  // Reports success, so a stray call would not show as a logged failure; it is the "unexpected"
  // entry that breaks the exact comparison of calls.
  Status Unexpected() {
    calls.push_back("unexpected");
    return {};
  }
  uint64_t next_revision_ = 100;
};

class AuditHooksTest : public ::testing::Test {
 protected:
  // The test keeps its own pointer to the same service, so flags and errors set on service_ later
  // in a test take effect in the hooks.
  void SetUp() override { hooks_.SetService(service_); }

  // Every hook once, in the order of the hook table.
  void RunEveryHook(const CallContext& ctx) {
    // The order matters to callers that compare calls with an ordered list. The same object serves
    // as old and new state, which is enough because the recorder ignores the contents.
    hooks_.DataObjectCreated(ctx, object_);
    hooks_.DataObjectUpdated(ctx, object_, object_);
    hooks_.DataObjectDeleted(ctx, object_);
    hooks_.DataAttributeCreated(ctx, attribute_);
    hooks_.DataAttributeUpdated(ctx, attribute_, attribute_);
    hooks_.DataAttributeDeleted(ctx, attribute_);
    hooks_.DataExceptionCreated(ctx, exception_);
  }

  std::shared_ptr<RecordingAuditService> service_ =
      std::make_shared<RecordingAuditService>();
  AuditHooks hooks_;
  DataObject object_;
  DataAttribute attribute_;
  DataException exception_;
};

// An empty context carries no revision, so each hook asks the service for one before handing over
// its change: two changes give 100 and 101, not one shared revision.
TEST_F(AuditHooksTest, EachChangeStartsItsOwnRevision) {
  hooks_.DataObjectCreated({}, object_);
  hooks_.DataAttributeUpdated({}, attribute_, attribute_);
  EXPECT_THAT(service_->calls,
              ElementsAre("StartAudit - -", "DataObjectCreate 100",
                          "StartAudit - -", "DataAttributeUpdate 101"));
}

TEST_F(AuditHooksTest, CarriedRevisionIsUsedForEveryChange) {
  auto revision = std::make_shared<AuditRevision>();
  // Lies outside the 100, 101, ... series, so a revision started by mistake could not pass for the
  // carried one.
  revision->ID = 7;
  CallContext ctx = WithAuditContext(
      CallContext{}, std::make_shared<AuditContext>(AuditContext{revision}));
  RunEveryHook(ctx);
  // No "StartAudit" entry may appear: a carried context replaces the start altogether.
  EXPECT_THAT(service_->calls,
              ElementsAre("DataObjectCreate 7", "DataObjectUpdate 7",
                          "DataObjectDelete 7", "DataAttributeCreate 7",
                          "DataAttributeUpdate 7", "DataAttributeDelete 7",
                          "DataExceptionCreate 7"));
}

TEST_F(AuditHooksTest, NothingHappensWithoutServiceRevisionOrAuditing) {
  // Lives through all three situations below, so the single check at the end covers each of them.
  testkit::LogCapture log;
  // With auditing off the service is not even asked for a revision, whereas a null context shows
  // up as a start with nothing after it.
  RunEveryHook(WithAuditDisabled(CallContext{}));
  EXPECT_THAT(service_->calls, IsEmpty());

  service_->start_gives_none = true;
  hooks_.DataObjectDeleted({}, object_);
  EXPECT_THAT(service_->calls, ElementsAre("StartAudit - -"));

  // Never given a service. The empty context would otherwise make these hooks start a revision.
  AuditHooks without_service;
  without_service.DataObjectCreated({}, object_);
  without_service.DataExceptionCreated({}, exception_);
  EXPECT_THAT(log.All(), IsEmpty());
}

TEST_F(AuditHooksTest, FailuresAreLoggedNeverReturned) {
  struct HookCase {
    // Takes the hooks as a parameter, while the objects handed over come from the fixture through
    // the capture.
    std::function<void(AuditHooks&)> run;
    // The words the hook puts into both of its log messages.
    const char* what;
  };
  const std::vector<HookCase> cases = {
      {[&](AuditHooks& h) { h.DataObjectCreated({}, object_); },
       "DataObject create"},
      {[&](AuditHooks& h) { h.DataObjectUpdated({}, object_, object_); },
       "DataObject update"},
      {[&](AuditHooks& h) { h.DataObjectDeleted({}, object_); },
       "DataObject delete"},
      {[&](AuditHooks& h) { h.DataAttributeCreated({}, attribute_); },
       "DataAttribute create"},
      {[&](AuditHooks& h) {
         h.DataAttributeUpdated({}, attribute_, attribute_);
       },
       "DataAttribute update"},
      {[&](AuditHooks& h) { h.DataAttributeDeleted({}, attribute_); },
       "DataAttribute delete"},
      {[&](AuditHooks& h) { h.DataExceptionCreated({}, exception_); },
       "DataException create"},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Created anew for each case, so the two records counted below belong to this hook alone.
    testkit::LogCapture log;
    // Each hook runs twice with one cause of failure at a time: first no revision can be started,
    // then one is given but the hand-over fails. The reset clears what the previous case left
    // behind.
    service_->start_error = Error("no revision");
    service_->audit_error.reset();
    c.run(hooks_);
    service_->start_error.reset();
    service_->audit_error = Error("service down");
    c.run(hooks_);
    std::vector<nlohmann::json> records = log.All();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["level"], "WARN");
    // For the first case the whole text is "audit: failed to create audit context for DataObject
    // create: no revision".
    EXPECT_EQ(records[0]["msg"],
              std::string("audit: failed to create audit context for ") +
                  c.what + ": no revision");
    EXPECT_EQ(records[1]["msg"], std::string("audit: failed to audit ") +
                                     c.what + ": service down");
    EXPECT_EQ(records[1].size(), 3u);  // time, level, msg: no further pairs
  }
}

// Values outside 0 to 2, negative ones included, give a text instead of failing.
TEST(RevisionTypeTest, Text) {
  EXPECT_EQ(RevisionTypeText(0), "ADD");
  EXPECT_EQ(RevisionTypeText(1), "MOD");
  EXPECT_EQ(RevisionTypeText(2), "DEL");
  EXPECT_EQ(RevisionTypeText(3), "UNKNOWN");
  EXPECT_EQ(RevisionTypeText(-1), "UNKNOWN");
}

class StartAuditTest : public ModelTest {};

TEST_F(StartAuditTest, NeedsAnOpenDocumentWithAService) {
  // Unlike the hooks, which do nothing without a service, a direct StartAudit reports the lack of
  // one as an error.
  EXPECT_THAT(doc_->StartAudit("ann", std::nullopt),
              ErrorIs(ErrRepositoryNotInitialized));
  auto service = std::make_shared<RecordingAuditService>();
  doc_->SetAuditService(service);
  ASSERT_OK_AND_ASSIGN(auto ac, doc_->StartAudit("ann", "why"));
  ASSERT_NE(ac, nullptr);
  EXPECT_EQ(ac->Revision->ID, 100u);
  // Both arguments reach the service unchanged, and the context returned is the one it made.
  EXPECT_THAT(service->calls, ElementsAre("StartAudit ann why"));
  // A service is still set at this point, so the error that follows comes from the closed
  // document.
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(doc_->StartAudit(std::nullopt, std::nullopt),
              ErrorIs(ErrDocumentClosed));
}

class DocumentAuditHooksTest : public ModelTest {};

// The document's data changes reach its service: each under the revision the
// context carries, none when auditing is off, and updates or deletes of an id
// that names no record (nothing read before the change) hand nothing over.
TEST_F(DocumentAuditHooksTest, DataChangesReachTheService) {
  auto service = std::make_shared<RecordingAuditService>();
  doc_->SetAuditService(service);
  auto revision = std::make_shared<AuditRevision>();
  revision->ID = 7;
  const CallContext ctx = WithAuditContext(
      CallContext{}, std::make_shared<AuditContext>(AuditContext{revision}));

  DataObject object;
  object.Uuid = "o1";
  // Creating fills in object.ID, which the attribute, the exception and the final delete depend
  // on.
  ASSERT_OK(doc_->CreateDataObject(object, ctx));
  ASSERT_OK(doc_->UpdateDataObject(object, ctx));
  DataAttribute attribute;
  attribute.Uuid = "a1";
  attribute.DataObjectID = object.ID;
  ASSERT_OK(doc_->CreateDataAttribute(attribute, ctx));
  ASSERT_OK(doc_->UpdateDataAttribute(attribute, ctx));
  DataException exception;
  exception.DataObjectID = object.ID;
  ASSERT_OK(doc_->CreateDataException(exception, ctx));
  // The attribute goes while its own record is still there to be read; a delete that finds no
  // record hands nothing over.
  ASSERT_OK(doc_->DeleteDataAttribute(attribute.ID, ctx));
  // The exception still refers to the object here, yet the delete adds just the object's own
  // entry.
  ASSERT_OK(doc_->DeleteDataObject(object.ID, ctx));
  EXPECT_THAT(service->calls,
              ElementsAre("DataObjectCreate 7", "DataObjectUpdate 7",
                          "DataAttributeCreate 7", "DataAttributeUpdate 7",
                          "DataExceptionCreate 7", "DataAttributeDelete 7",
                          "DataObjectDelete 7"));

  // Empties the list so that the check below sees only the calls made from here on.
  service->calls.clear();
  DataObject unaudited;
  // The context still carries revision 7; switching auditing off wins over it.
  ASSERT_OK(doc_->CreateDataObject(unaudited, WithAuditDisabled(ctx)));
  DataObject missing;
  // No record has this id. The update and the deletes still succeed, so the silence of the service
  // is the only trace.
  missing.ID = 999;
  ASSERT_OK(doc_->UpdateDataObject(missing, ctx));
  ASSERT_OK(doc_->DeleteDataObject(999, ctx));
  ASSERT_OK(doc_->DeleteDataAttribute(999, ctx));
  EXPECT_THAT(service->calls, IsEmpty());

  // Without a context the document falls back to starting a revision. It is 100 because nothing
  // earlier in this test called StartAudit.
  ASSERT_OK(doc_->CreateDataObject(unaudited));
  EXPECT_THAT(service->calls,
              ElementsAre("StartAudit - -", "DataObjectCreate 100"));
}

}  // namespace
}  // namespace morvix::model

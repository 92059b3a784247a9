// The document's audit hooks: after each successful change of a data object,
// data attribute or data exception, the document hands the records to its
// audit service, if it has one. Without a service (the usual case: nothing in
// the library provides one) every hook does nothing.
//
// The hooks never fail the change that called them: a failure to find or
// start a revision, or of the service itself, is logged at warn level.
// Threads: the document calls the hooks, and changes the service, only while
// holding its lock exclusively; StartAudit reads the service under the shared
// lock.
#ifndef MORVIX_MODEL_AUDIT_HOOKS_H_
#define MORVIX_MODEL_AUDIT_HOOKS_H_

#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "model/call_context.h"
#include "model/stored_records.h"

namespace morvix::model {

class AuditServiceInterface;
struct DataAttribute;
struct DataObject;

class AuditHooks {
 public:
  void SetService(std::shared_ptr<AuditServiceInterface> service) {
    service_ = std::move(service);
  }
  const std::shared_ptr<AuditServiceInterface>& service() const {
    return service_;
  }

  // `stored` is the record as stored (its id set); `before` the stored state
  // read before the change; `after` the record given to the update.
  void DataObjectCreated(const CallContext& ctx, const DataObject& stored);
  void DataObjectUpdated(const CallContext& ctx, const DataObject& before,
                         const DataObject& after);
  void DataObjectDeleted(const CallContext& ctx, const DataObject& before);
  void DataAttributeCreated(const CallContext& ctx,
                            const DataAttribute& stored);
  void DataAttributeUpdated(const CallContext& ctx, const DataAttribute& before,
                            const DataAttribute& after);
  void DataAttributeDeleted(const CallContext& ctx,
                            const DataAttribute& before);
  void DataExceptionCreated(const CallContext& ctx,
                            const DataException& stored);

 private:
  // The revision a change made under `ctx` belongs to: the one the context
  // carries, else a new one from the service (null when it gives none).
  Result<std::shared_ptr<AuditContext>> FindAuditContext(
      const CallContext& ctx);
  // The common steps of every hook; `call` hands the records to the
  // service. `what` names the change in the warnings ("DataObject create").
  template <typename Call>
  void Run(const CallContext& ctx, std::string_view what, Call&& call);

  std::shared_ptr<AuditServiceInterface> service_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_AUDIT_HOOKS_H_

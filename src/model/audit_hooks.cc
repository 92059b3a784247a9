/*
 * Turns each change of a data object, attribute or exception into a call on the audit service.
 * Every public hook wraps its service call in a lambda and hands it to Run, which decides whether
 * auditing applies, gets a revision from FindAuditContext and invokes the lambda with it. The
 * lambda runs before Run returns, so it can capture the records by reference.
 */
#include "model/audit_hooks.h"

#include <fmt/core.h>

#include "logging/logger.h"
#include "model/audit.h"

namespace morvix::model {

// A carried revision wins, so several changes made under one context share it. Under a context
// without one, each hook asks the service for a revision of its own.
Result<std::shared_ptr<AuditContext>> AuditHooks::FindAuditContext(
    const CallContext& ctx) {
  if (auto carried = GetAuditContext(ctx)) return carried;
  if (service_ == nullptr) return std::shared_ptr<AuditContext>();
  return service_->StartAudit(std::nullopt, std::nullopt);
}

template <typename Call>
void AuditHooks::Run(const CallContext& ctx, std::string_view what,
                     Call&& call) {
  // Tested before any revision is looked up, so a context with auditing disabled starts none. The
  // null test also covers the lambdas, which dereference service_ without a check of their own.
  if (IsAuditDisabled(ctx) || service_ == nullptr) return;
  Result<std::shared_ptr<AuditContext>> ac = FindAuditContext(ctx);
  if (!ac.has_value()) {
    logging::Warn(
        fmt::format("audit: failed to create audit context for {}: {}", what,
                    ac.error().Text()));
    return;
  }
  // Null without an error means that the service gave no revision; the change then goes unaudited
  // and unlogged. The dereference in the call below relies on this test.
  if (*ac == nullptr) return;
  Status status = call(**ac);
  if (!status.has_value()) {
    logging::Warn(fmt::format("audit: failed to audit {}: {}", what,
                              status.error().Text()));
  }
}

void AuditHooks::DataObjectCreated(const CallContext& ctx,
                                   const DataObject& stored) {
  Run(ctx, "DataObject create", [&](const AuditContext& ac) {
    return service_->AuditDataObjectCreate(ac, stored);
  });
}

void AuditHooks::DataObjectUpdated(const CallContext& ctx,
                                   const DataObject& before,
                                   const DataObject& after) {
  Run(ctx, "DataObject update", [&](const AuditContext& ac) {
    return service_->AuditDataObjectUpdate(ac, before, after);
  });
}

void AuditHooks::DataObjectDeleted(const CallContext& ctx,
                                   const DataObject& before) {
  Run(ctx, "DataObject delete", [&](const AuditContext& ac) {
    return service_->AuditDataObjectDelete(ac, before);
  });
}

void AuditHooks::DataAttributeCreated(const CallContext& ctx,
                                      const DataAttribute& stored) {
  Run(ctx, "DataAttribute create", [&](const AuditContext& ac) {
    return service_->AuditDataAttributeCreate(ac, stored);
  });
}

void AuditHooks::DataAttributeUpdated(const CallContext& ctx,
                                      const DataAttribute& before,
                                      const DataAttribute& after) {
  Run(ctx, "DataAttribute update", [&](const AuditContext& ac) {
    return service_->AuditDataAttributeUpdate(ac, before, after);
  });
}

void AuditHooks::DataAttributeDeleted(const CallContext& ctx,
                                      const DataAttribute& before) {
  Run(ctx, "DataAttribute delete", [&](const AuditContext& ac) {
    return service_->AuditDataAttributeDelete(ac, before);
  });
}

void AuditHooks::DataExceptionCreated(const CallContext& ctx,
                                      const DataException& stored) {
  Run(ctx, "DataException create", [&](const AuditContext& ac) {
    return service_->AuditDataExceptionCreate(ac, stored);
  });
}

}  // namespace morvix::model

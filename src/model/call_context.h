// What the caller of a model operation hands down besides its arguments:
// marks that change how the operation treats auditing. Each addition gives a
// new context; an empty context changes nothing.
#ifndef MORVIX_MODEL_CALL_CONTEXT_H_
#define MORVIX_MODEL_CALL_CONTEXT_H_

#include <memory>
#include <utility>

namespace morvix::model {

struct AuditContext;

class CallContext {
 public:
  CallContext() = default;

  // The given context with auditing switched off: the audit hooks of the
  // changes made under it do nothing.
  friend CallContext WithAuditDisabled(CallContext ctx) {
    ctx.audit_disabled_ = true;
    return ctx;
  }
  friend bool IsAuditDisabled(const CallContext& ctx) {
    return ctx.audit_disabled_;
  }
  // The given context carrying an open revision: changes made under it
  // belong to that revision, and no new one is started for them.
  friend CallContext WithAuditContext(CallContext ctx,
                                      std::shared_ptr<AuditContext> ac) {
    ctx.audit_context_ = std::move(ac);
    return ctx;
  }
  // The open revision the context carries, or null.
  friend std::shared_ptr<AuditContext> GetAuditContext(const CallContext& ctx) {
    return ctx.audit_context_;
  }

 private:
  bool audit_disabled_ = false;
  std::shared_ptr<AuditContext> audit_context_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_CALL_CONTEXT_H_

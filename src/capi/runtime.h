// The process-wide state of the C interface, built once when the library is
// loaded (and, should an export run first, by that export): the last-error
// store, the handle registry, the serverless flag and the document service.
#ifndef MORVIX_CAPI_RUNTIME_H_
#define MORVIX_CAPI_RUNTIME_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "capi/handle_registry.h"
#include "capi/last_error.h"

namespace morvix::service {
class DocumentService;
}  // namespace morvix::service

namespace morvix::capi {

struct Runtime {
  ErrorStore errors;
  HandleRegistry handles;
  // Set when AWS_LAMBDA_FUNCTION_NAME was non-empty at load.
  bool serverless = false;
  // Guards the creation of the document service.
  std::mutex service_mu;
  // The one service through which documents are created and opened.
  std::shared_ptr<service::DocumentService> service;
  // Set once the document service exists.
  std::atomic<int> ready{0};
};

// Builds the state on first call; every later call waits until it is built.
// Every export calls it first.
void EnsureStarted() noexcept;

// The state; valid once EnsureStarted has returned. Never destroyed.
Runtime& GetRuntime();

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_RUNTIME_H_

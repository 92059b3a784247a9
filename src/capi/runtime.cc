#include "capi/runtime.h"

#include <atomic>
#include <cstdlib>

#include "common/gmp_memory.h"
#include "logging/logger.h"
#include "service/convert/coalesce.h"
#include "service/document_service.h"

namespace morvix::capi {
namespace {

std::once_flag start_once;
// Set once start-up is done: every export checks it before the once flag.
std::atomic<bool> started{false};
Runtime* runtime = nullptr;

bool ReadServerlessFlag() {
  const char* name = std::getenv("AWS_LAMBDA_FUNCTION_NAME");
  return name != nullptr && name[0] != '\0';
}

// Creates the document service once, with verbose database output off.
void StartDocumentService(Runtime& state) {
  std::lock_guard lock(state.service_mu);
  if (state.ready.load() == 1) return;
  state.service = std::make_shared<service::DocumentService>(
      service::DocumentServiceSettings{.verbose = false});
  state.ready.store(1);
}

void Start() {
  // Without its state no export can run, and none can report why.
  try {
    logging::Init();
    gmp_memory::Install();
    service::convert::CompileConversionPatterns();
    auto* state = new Runtime();
    state->serverless = ReadServerlessFlag();
    StartDocumentService(*state);
    runtime = state;
    started.store(true, std::memory_order_release);
  } catch (...) {
    std::abort();
  }
}

// Builds the state when the library is loaded.
__attribute__((constructor)) void StartAtLoad() { EnsureStarted(); }

}  // namespace

void EnsureStarted() noexcept {
  if (started.load(std::memory_order_acquire)) return;
  std::call_once(start_once, Start);
}

Runtime& GetRuntime() { return *runtime; }

}  // namespace morvix::capi

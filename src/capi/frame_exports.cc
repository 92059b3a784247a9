// Host memory, last error and handle release.
#include <cstdlib>

#include "capi/export.h"
#include "morvix/morvix.h"

using morvix::capi::EnsureStarted;
using morvix::capi::GetRuntime;

void FreeString(char* str) {
  EnsureStarted();
  std::free(str);
}

void FreeBytes(void* buffer) {
  EnsureStarted();
  std::free(buffer);
}

void FreeHandleArray(uint64_t* handles) {
  EnsureStarted();
  std::free(handles);
}

// An exception must not cross the C boundary, so a failed look-up of the calling thread's record
// is reported as kCodeOther.
int MorvixGetLastError(void) {
  EnsureStarted();
  try {
    return GetRuntime().errors.Get(morvix::capi::CurrentThreadId()).code;
  } catch (...) {
    return morvix::capi::kCodeOther;
  }
}

// Null means that reading the record or building its text threw.
char* MorvixGetLastErrorMessage(void) {
  EnsureStarted();
  try {
    auto record = GetRuntime().errors.Get(morvix::capi::CurrentThreadId());
    return morvix::capi::NewHostString(record.Text());
  } catch (...) {
    return nullptr;
  }
}

// Setting nullopt touches the record of the calling thread alone.
void ClearError(void) {
  EnsureStarted();
  try {
    GetRuntime().errors.Set(morvix::capi::CurrentThreadId(), std::nullopt);
  } catch (...) {
  }
}

// The result of DeleteHandle is dropped, so an unknown or already freed handle does nothing.
void FreeHandle(uint64_t handle) {
  EnsureStarted();
  try {
    GetRuntime().handles.DeleteHandle(handle);
  } catch (...) {
  }
}

// The kind is not checked: this frees whatever entry the number names.
void FreeTaxonomy(uint64_t handle) { FreeHandle(handle); }

void FreeExtractionEngine(uint64_t handle) { FreeHandle(handle); }

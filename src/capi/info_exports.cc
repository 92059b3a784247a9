// Library information: version, build, environment and memory.
#include <malloc.h>

#include "build_info.h"
#include "capi/export.h"
#include "common/json_writer.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

constexpr char kPlatform[] = "linux-amd64";
// Joined from two literals at compile time, so it names the compiler that built the library, not
// anything found on the machine it runs on.
constexpr char kCompiler[] = "g++ " __VERSION__;

std::string BuildInfoJson() {
  JsonWriter w;
  w.BeginObject()
      .Key("buildTime")
      .String(MORVIX_BUILD_TIME)
      .Key("compiler")
      .String(kCompiler)
      .Key("gitCommit")
      .String(MORVIX_GIT_COMMIT)
      .Key("lambda")
      .Bool(GetRuntime().serverless)
      .Key("platform")
      .String(kPlatform)
      .Key("version")
      .String(MORVIX_BUILD_VERSION)
      .EndObject();
  // If the writer fails, the host still gets a parseable, empty object.
  return std::move(w).Finish().value_or("{}");
}

// The count covers documents and nodes alike, since both are stored in the one registry. Node
// handles still held after their document's handle is freed keep it above zero.
std::string MemoryStatsJson() {
  JsonWriter w;
  w.BeginObject()
      .Key("activeHandles")
      .Uint(GetRuntime().handles.GetActiveHandleCount())
      .Key("isLambda")
      .Bool(GetRuntime().serverless)
      .EndObject();
  return std::move(w).Finish().value_or("{}");
}

}  // namespace
}  // namespace morvix::capi

using morvix::capi::GetRuntime;
using morvix::capi::NewHostString;
using morvix::capi::RunSilent;

char* GetLibraryVersion(void) {
  return RunSilent<char*>(nullptr,
                          [] { return NewHostString(MORVIX_BUILD_VERSION); });
}

char* GetBuildInfo(void) {
  return RunSilent<char*>(
      nullptr, [] { return NewHostString(morvix::capi::BuildInfoJson()); });
}

int IsLambdaEnvironment(void) {
  return RunSilent(0, [] { return GetRuntime().serverless ? 1 : 0; });
}

char* GetMemoryStats(void) {
  return RunSilent<char*>(
      nullptr, [] { return NewHostString(morvix::capi::MemoryStatsJson()); });
}

void ForceGarbageCollection(void) {
  RunSilent(0, [] {
    // Live objects and handles are untouched: malloc_trim(0) gives free heap memory back to the
    // system and keeps no spare room at the top of the heap.
    if (!GetRuntime().serverless) malloc_trim(0);
    return 0;
  });
}

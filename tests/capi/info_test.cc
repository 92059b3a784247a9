/*
 * Checks what the library reports about itself, namely version, build info, serverless flag and
 * memory stats, and that its free calls accept null. Returned strings go through Take, which
 * copies and frees them. As the flag must not change after load, its other values are tried in
 * child processes that RunProbe starts with their own environment.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "morvix/morvix.h"

namespace {

// Null becomes "<null>", so a test can tell it from an empty string.
std::string Take(char* s) {
  std::string out = s == nullptr ? "<null>" : s;
  FreeString(s);
  return out;
}

// The shell runs `env` as a prefix of the quoted probe path; a failed popen gives "", which then
// fails the caller's searches.
std::string RunProbe(const std::string& env) {
  const std::string cmd = env + " '" MORVIX_ENV_PROBE_PATH "'";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

TEST(InfoTest, VersionAndBuildInfoAgree) {
  const std::string version = Take(GetLibraryVersion());
  EXPECT_TRUE(RE2::FullMatch(version, R"(\d+\.\d+\.\d+-develop-\d+)"))
      << version;
  const std::string info = Take(GetBuildInfo());
  const RE2 shape(
      R"re(\{"buildTime":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","compiler":"[^"]+",)re"
      R"re("gitCommit":"[0-9a-f]{40}","lambda":(true|false),"platform":"linux-amd64",)re"
      R"re("version":"([^"]+)"\})re");
  std::string lambda, reported;
  ASSERT_TRUE(RE2::FullMatch(info, shape, &lambda, &reported)) << info;
  EXPECT_EQ(reported, version);
}

TEST(InfoTest, ServerlessFlagIsReadAtLoadOnly) {
  const int at_load = IsLambdaEnvironment();
  // Sets the opposite of the loaded state, so a fresh read would flip the answer: 0 at load gets
  // "changed", 1 gets "".
  setenv("AWS_LAMBDA_FUNCTION_NAME", at_load ? "" : "changed", 1);
  EXPECT_EQ(IsLambdaEnvironment(), at_load);
  unsetenv("AWS_LAMBDA_FUNCTION_NAME");

  struct Case {
    const char* env;
    const char* expect;
  };
  const Case cases[] = {
      {"env -u AWS_LAMBDA_FUNCTION_NAME", "false"},
      {"env AWS_LAMBDA_FUNCTION_NAME=", "false"},
      {"env AWS_LAMBDA_FUNCTION_NAME=fn", "true"},
  };
  for (const auto& c : cases) {
    const std::string out = RunProbe(c.env);
    const bool on = std::string(c.expect) == "true";
    EXPECT_NE(out.find(on ? "lambda=1" : "lambda=0"), std::string::npos)
        << c.env << out;
    EXPECT_NE(out.find(std::string("\"lambda\":") + c.expect),
              std::string::npos)
        << out;
    // The closing brace pins isLambda as the last key, as in MemoryStatsShape.
    EXPECT_NE(out.find(std::string("\"isLambda\":") + c.expect + "}"),
              std::string::npos)
        << out;
  }
}

TEST(InfoTest, MemoryStatsShape) {
  const std::string stats = Take(GetMemoryStats());
  EXPECT_TRUE(RE2::FullMatch(
      stats, R"(\{"activeHandles":\d+,"isLambda":(?:true|false)\})"))
      << stats;
  ForceGarbageCollection();
}

TEST(FrameTest, FreeFunctionsAcceptNull) {
  ClearError();
  FreeString(nullptr);
  FreeBytes(nullptr);
  FreeHandleArray(nullptr);
  FreeHandle(0);
  FreeTaxonomy(0);
  FreeExtractionEngine(0);
  // A nonzero handle that was not handed out must leave no error either.
  FreeHandle(UINT64_MAX);
  EXPECT_EQ(MorvixGetLastError(), 0);
  EXPECT_EQ(Take(MorvixGetLastErrorMessage()), "");
}

}  // namespace

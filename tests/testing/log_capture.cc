/*
 * Redirects logger output into a mutex-guarded list of parsed JSON lines, which the queries copy
 * out.
 */
#include "testing/log_capture.h"

#include "logging/logger.h"

namespace morvix::testkit {

LogCapture::LogCapture() {
  logging::Configure("debug", "json");
  logging::SetOutputForTesting([this](std::string_view line) {
    std::lock_guard lock(mu_);
    // With exceptions off, a malformed line becomes a discarded value, which With() skips.
    records_.push_back(nlohmann::json::parse(line, nullptr, false));
  });
}

LogCapture::~LogCapture() {
  // The callback captured `this`, so replace it before the members go.
  logging::SetOutputForTesting({});
  logging::Configure("info", "json");
}

std::vector<nlohmann::json> LogCapture::With(std::string_view msg) const {
  std::lock_guard lock(mu_);
  std::vector<nlohmann::json> out;
  for (const auto& r : records_) {
    if (r.is_object() && r.value("msg", "") == msg) out.push_back(r);
  }
  return out;
}

std::vector<nlohmann::json> LogCapture::All() const {
  std::lock_guard lock(mu_);
  return records_;
}

}  // namespace morvix::testkit

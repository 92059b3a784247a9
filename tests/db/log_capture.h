// Captures the logger's records (at debug and above) for the life of the
// object, as parsed JSON objects.
#ifndef MORVIX_TESTS_DB_LOG_CAPTURE_H_
#define MORVIX_TESTS_DB_LOG_CAPTURE_H_

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logger.h"

namespace morvix::db::testing {

class LogCapture {
 public:
  LogCapture() {
    logging::Configure("debug", "json");
    logging::SetOutputForTesting([this](std::string_view line) {
      std::lock_guard lock(mu_);
      records_.push_back(nlohmann::json::parse(line, nullptr, false));
    });
  }
  ~LogCapture() {
    logging::SetOutputForTesting({});
    logging::Configure("info", "json");
  }

  // The records whose "msg" is `msg`.
  std::vector<nlohmann::json> With(std::string_view msg) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const auto& r : records_) {
      if (r.is_object() && r.value("msg", "") == msg) out.push_back(r);
    }
    return out;
  }
  size_t Count(std::string_view msg) const { return With(msg).size(); }

 private:
  mutable std::mutex mu_;
  std::vector<nlohmann::json> records_;
};

}  // namespace morvix::db::testing

#endif  // MORVIX_TESTS_DB_LOG_CAPTURE_H_

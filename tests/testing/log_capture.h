// Captures the logger's records (at debug and above) for the life of the
// object, as parsed JSON objects.
#ifndef MORVIX_TESTS_TESTING_LOG_CAPTURE_H_
#define MORVIX_TESTS_TESTING_LOG_CAPTURE_H_

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace morvix::testkit {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The records whose "msg" is `msg`.
  std::vector<nlohmann::json> With(std::string_view msg) const;
  size_t Count(std::string_view msg) const { return With(msg).size(); }
  // Every record, in the order written.
  std::vector<nlohmann::json> All() const;

 private:
  mutable std::mutex mu_;
  std::vector<nlohmann::json> records_;
};

}  // namespace morvix::testkit

#endif  // MORVIX_TESTS_TESTING_LOG_CAPTURE_H_

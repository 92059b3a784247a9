// One value of a log record's key/value list, as the logging calls take it.
#ifndef MORVIX_LOGGING_LOG_VALUE_H_
#define MORVIX_LOGGING_LOG_VALUE_H_

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/error.h"
#include "common/time_codec.h"

namespace morvix::logging {

namespace internal {
template <typename T>
inline constexpr bool kIsDuration = false;
template <typename Rep, typename Period>
inline constexpr bool kIsDuration<std::chrono::duration<Rep, Period>> = true;
template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <typename T>
inline constexpr bool kUnsupported = false;
}  // namespace internal

// A view of a value passed to a logging call: texts, numbers, booleans,
// errors (written as their text), JSON values (for maps and records), times,
// durations, optionals (null when empty) and nullptr. Other types do not
// compile. A LogValue refers to its argument and lives only for the call.
class LogValue {
 public:
  enum class Kind {
    kNull,
    kBool,
    kInt,
    kUint,
    kDouble,
    kString,
    kError,
    kJson,
    kTime,
    kDuration
  };

  template <typename T>
  LogValue(const T& v) {  // NOLINT(google-explicit-constructor)
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      kind_ = Kind::kBool;
      b_ = v;
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
      kind_ = Kind::kNull;
    } else if constexpr (std::is_enum_v<U>) {
      *this = LogValue(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      kind_ = Kind::kInt;
      i_ = v;
    } else if constexpr (std::is_integral_v<U>) {
      kind_ = Kind::kUint;
      u_ = v;
    } else if constexpr (std::is_floating_point_v<U>) {
      kind_ = Kind::kDouble;
      d_ = static_cast<double>(v);
    } else if constexpr (std::is_same_v<U, nlohmann::json>) {
      kind_ = Kind::kJson;
      json_ = &v;
    } else if constexpr (std::is_same_v<U, const char*> ||
                         std::is_same_v<U, char*>) {
      kind_ = Kind::kString;
      str_ = v == nullptr ? std::string_view() : std::string_view(v);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      kind_ = Kind::kString;
      str_ = std::string_view(v);
    } else if constexpr (std::is_same_v<U, ::morvix::Error>) {
      kind_ = Kind::kError;
      error_ = &v;
    } else if constexpr (std::is_same_v<U, Time>) {
      kind_ = Kind::kTime;
      time_ = &v;
    } else if constexpr (internal::kIsDuration<U>) {
      kind_ = Kind::kDuration;
      i_ = std::chrono::duration_cast<std::chrono::nanoseconds>(v).count();
    } else if constexpr (internal::kIsOptional<U>) {
      if (v.has_value()) {
        *this = LogValue(*v);
      } else {
        kind_ = Kind::kNull;
      }
    } else {
      static_assert(internal::kUnsupported<U>,
                    "this type cannot be logged: pass a text, number, bool, "
                    "morvix::Error, nlohmann::json, Time or duration");
    }
  }

  Kind kind() const { return kind_; }
  bool AsBool() const { return b_; }
  int64_t AsInt() const { return i_; }  // also a duration in nanoseconds
  uint64_t AsUint() const { return u_; }
  double AsDouble() const { return d_; }
  std::string_view AsString() const { return str_; }
  const ::morvix::Error& AsError() const { return *error_; }
  const nlohmann::json& AsJson() const { return *json_; }
  const Time& AsTime() const { return *time_; }

 private:
  Kind kind_ = Kind::kNull;
  union {
    bool b_;
    int64_t i_ = 0;
    uint64_t u_;
    double d_;
    const ::morvix::Error* error_;
    const nlohmann::json* json_;
    const Time* time_;
  };
  std::string_view str_;
};

}  // namespace morvix::logging

#endif  // MORVIX_LOGGING_LOG_VALUE_H_

// Error values: a cheap, immutable, shared message with an optional cause and
// an identity that survives wrapping, so a sentinel can be recognised anywhere
// along a chain of wrapped errors. Result<T> and Status carry a value or an
// Error and cannot be dropped silently.
#ifndef MORVIX_COMMON_ERROR_H_
#define MORVIX_COMMON_ERROR_H_

#include <fmt/core.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morvix {

class Error {
 public:
  // A new error with its own identity.
  explicit Error(std::string message);

  // The whole text: the message, then ": " and the cause's text when the
  // error wraps a cause (unless the text was given whole, see WithText).
  const std::string& Text() const { return rep_->text; }
  // The error's own message, without its cause.
  const std::string& Message() const { return rep_->message; }
  const Error* Cause() const { return rep_->cause.get(); }

  // True when both are the same error value or one derived from it with
  // DeriveKeepingIdentity.
  bool SameIdentity(const Error& other) const {
    return rep_->identity == other.rep_->identity;
  }

  // "<context>: <cause text>", keeping the cause in the chain.
  static Error Wrap(std::string_view context, const Error& cause);
  // An error whose whole text is given by the caller but which keeps the
  // cause in the chain (for texts where the cause is not at the end).
  static Error WithText(std::string text, const Error& cause);
  // This error's message plus a cause, "<message>: <cause text>", that still
  // tests identical to this error (Is(derived, *this)).
  Error DeriveKeepingIdentity(const Error& cause) const;
  // The same text, but an identity of its own: Is(derived, *this) is false.
  Error DeriveNewIdentity(const Error& cause) const;
  // This error's identity under another message, for a layer that names a
  // shared sentinel in its own words: Is(named, *this) holds.
  Error WithMessage(std::string message) const;

 private:
  struct Rep {
    std::string message;
    std::string text;
    const void* identity = nullptr;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  std::shared_ptr<const Rep> rep_;
};

// True when `err` or any error in its cause chain has the identity of
// `target`.
bool Is(const Error& err, const Error& target);

// The first error of the chain (err included) with the given identity.
const Error* Find(const Error& err, const Error& target);

// A lookup that found nothing, whichever layer looked: callers test
// Is(err, ErrNotFound). A layer may name it in its own words (WithMessage), as
// the database's "sql: no rows in result set" does.
inline const Error ErrNotFound{"not found"};

// Memory that could not be had, whichever layer asked for it (the
// database's "out of memory" among them): an error of the export that met
// it, also where other failures of a read are passed over.
inline const Error ErrOutOfMemory{"out of memory"};

inline Error Wrap(std::string_view context, const Error& cause) {
  return Error::Wrap(context, cause);
}

template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result() = default;
  Result(std::expected<T, Error> other)  // NOLINT: implicit on purpose
      : std::expected<T, Error>(std::move(other)) {}
};
// Success, or the error of a failed step.
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// For tail returns: `result` unchanged when it succeeded, else its error
// wrapped as "<context>: <cause>" (the statement form is MORVIX_TRY_WRAP).
template <typename T>
Result<T> WrapError(Result<T> result, std::string_view context) {
  if (result.has_value()) return result;
  return Fail(Wrap(context, result.error()));
}

namespace internal {
template <typename T>
T Unwrap(std::expected<T, Error>&& r) {
  return std::move(*r);
}
inline void Unwrap(std::expected<void, Error>&&) {}
}  // namespace internal

}  // namespace morvix

// Evaluates a Result; on failure returns its error from the enclosing
// function, otherwise yields the value (nothing for Status).
#define MORVIX_TRY(expr)                                       \
  ({                                                           \
    auto morvix_try_r_ = (expr);                               \
    if (!morvix_try_r_.has_value()) [[unlikely]]               \
      return ::morvix::Fail(std::move(morvix_try_r_).error()); \
    ::morvix::internal::Unwrap(std::move(morvix_try_r_));      \
  })

// As MORVIX_TRY, but the returned error is wrapped with a context phrase:
// "<context>: <cause>".
#define MORVIX_TRY_WRAP(expr, context)                                         \
  ({                                                                           \
    auto morvix_try_r_ = (expr);                                               \
    if (!morvix_try_r_.has_value()) [[unlikely]]                               \
      return ::morvix::Fail(::morvix::Wrap((context), morvix_try_r_.error())); \
    ::morvix::internal::Unwrap(std::move(morvix_try_r_));                      \
  })

#endif  // MORVIX_COMMON_ERROR_H_

/*
 * Builds errors as chains of shared records, where a record holds its own message, the full text
 * including its cause, and an identity. The identity is the address of a record, so two errors
 * with equal wording still differ unless one was derived to keep the other's identity. Find and Is
 * rely on that, not on text.
 */
#include "common/error.h"

#include <fmt/format.h>

namespace morvix {

Error::Error(std::string message) {
  auto rep = std::make_shared<Rep>();
  // Copied first, because the next line moves the string away.
  rep->text = message;
  rep->message = std::move(message);
  rep->identity = rep.get();
  rep_ = std::move(rep);
}

Error Error::Wrap(std::string_view context, const Error& cause) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::string(context);
  rep->text = fmt::format("{}: {}", context, cause.Text());
  rep->identity = rep.get();
  rep->cause = std::make_shared<const Error>(cause);
  return Error(std::move(rep));
}

Error Error::WithText(std::string text, const Error& cause) {
  auto rep = std::make_shared<Rep>();
  rep->message = text;
  rep->text = std::move(text);
  rep->identity = rep.get();
  rep->cause = std::make_shared<const Error>(cause);
  return Error(std::move(rep));
}

// Joins the bare message, not the full text, with the new cause, so an earlier cause is not
// repeated. Is still matches the result to this error.
Error Error::DeriveKeepingIdentity(const Error& cause) const {
  auto rep = std::make_shared<Rep>();
  rep->message = rep_->message;
  rep->text = fmt::format("{}: {}", rep_->message, cause.Text());
  rep->identity = rep_->identity;
  rep->cause = std::make_shared<const Error>(cause);
  return Error(std::move(rep));
}

Error Error::DeriveNewIdentity(const Error& cause) const {
  auto rep = std::make_shared<Rep>();
  rep->message = rep_->message;
  rep->text = fmt::format("{}: {}", rep_->message, cause.Text());
  rep->cause = std::make_shared<const Error>(cause);
  rep->identity = rep.get();
  return Error(std::move(rep));
}

// The new record has no cause, even if this error had one.
Error Error::WithMessage(std::string message) const {
  auto rep = std::make_shared<Rep>();
  rep->text = message;
  rep->message = std::move(message);
  rep->identity = rep_->identity;
  return Error(std::move(rep));
}

const Error* Find(const Error& err, const Error& target) {
  // Starts with `err` itself; the returned pointer refers to it or into its chain.
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->SameIdentity(target)) return e;
  }
  return nullptr;
}

bool Is(const Error& err, const Error& target) {
  return Find(err, target) != nullptr;
}

}  // namespace morvix

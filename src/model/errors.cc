/*
 * Builds domain errors from a code, a message and an optional cause; deriving from a predefined
 * error reuses its code and message and adds the given cause.
 */
#include "model/errors.h"

#include <utility>

namespace morvix::model {

Error NewDomainError(int code, std::string message,
                     const std::optional<Error>& cause) {
  Error base(std::move(message), code);
  if (!cause.has_value()) return base;
  return base.Derive(*cause);
}

Error DeriveDomainError(const Error& predefined, const Error& cause) {
  return NewDomainError(predefined.Code(), predefined.Message(), cause);
}

Error NewValidationError(std::string message) {
  return NewDomainError(4, std::move(message));
}

}  // namespace morvix::model

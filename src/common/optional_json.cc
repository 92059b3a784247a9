/*
 * Holds the parts of OptionalJson that need the JSON library's complete types, together with the
 * copy, move and destruction code of NullableJsonMap. Construct places a T in the raw storage and
 * sets engaged_; the copy and move operations choose between that, assigning to the T already
 * held, and reset(). The explicit instantiations near the end emit the code for both kinds of
 * holder, which the header's extern templates leave to be linked in.
 */
#include "common/optional_json.h"

#include <new>
#include <nlohmann/json.hpp>

namespace morvix {

using json_internal::Held;
using json_internal::HeldType;
// The header sizes the storage as two words without seeing the type, so a library whose value has
// another size must stop the build here.
static_assert(sizeof(JsonValue) == HeldType<Held::kValue>::kSize &&
              alignof(JsonValue) <= alignof(void*));
static_assert(alignof(JsonMap) <= alignof(void*));

// The holder must be empty, since nothing here destroys an earlier T. engaged_ is set last, so a
// copy that throws leaves the holder empty.
template <json_internal::Held kHeld>
void OptionalJson<kHeld>::Construct(const T& value) {
  new (storage_) T(value);
  engaged_ = true;
}

template <json_internal::Held kHeld>
void OptionalJson<kHeld>::Construct(T&& value) noexcept {
  new (storage_) T(std::move(value));
  engaged_ = true;
}

template <json_internal::Held kHeld>
void OptionalJson<kHeld>::Assign(const T& value) {
  if (engaged_) {
    **this = value;
  } else {
    Construct(value);
  }
}

template <json_internal::Held kHeld>
void OptionalJson<kHeld>::Assign(T&& value) noexcept {
  if (engaged_) {
    **this = std::move(value);
  } else {
    Construct(std::move(value));
  }
}

template <json_internal::Held kHeld>
OptionalJson<kHeld>::OptionalJson(const OptionalJson& other) {
  if (other.engaged_) Construct(*other);
}

// The source stays engaged and keeps a moved-from T, as with std::optional.
template <json_internal::Held kHeld>
OptionalJson<kHeld>::OptionalJson(OptionalJson&& other) noexcept {
  if (other.engaged_) Construct(std::move(*other));
}

template <json_internal::Held kHeld>
OptionalJson<kHeld>& OptionalJson<kHeld>::operator=(const OptionalJson& other) {
  if (this == &other) return *this;
  if (other.engaged_) {
    Assign(*other);
  } else {
    reset();
  }
  return *this;
}

template <json_internal::Held kHeld>
OptionalJson<kHeld>& OptionalJson<kHeld>::operator=(
    OptionalJson&& other) noexcept {
  if (this == &other) return *this;
  if (other.engaged_) {
    Assign(std::move(*other));
  } else {
    reset();
  }
  return *this;
}

// Resetting first means that the holder is left empty if making the default T throws.
template <json_internal::Held kHeld>
typename OptionalJson<kHeld>::T& OptionalJson<kHeld>::emplace() {
  reset();
  Construct(T());
  return **this;
}

// Leaves engaged_ as it is: reset() clears it afterwards, and the destructor has no need to.
template <json_internal::Held kHeld>
void OptionalJson<kHeld>::Destroy() noexcept {
  std::launder(get())->~T();
}

template <json_internal::Held kHeld>
bool OptionalJson<kHeld>::Equal(const OptionalJson& a, const OptionalJson& b) {
  if (a.engaged_ != b.engaged_) return false;
  return !a.engaged_ || *a == *b;
}

template <json_internal::Held kHeld>
bool OptionalJson<kHeld>::EqualValue(const T& a, const T& b) {
  return a == b;
}

NullableJsonMap::NullableJsonMap() noexcept = default;
NullableJsonMap::NullableJsonMap(JsonMap map) noexcept
    : JsonMap(std::move(map)), present_(true) {}
NullableJsonMap::NullableJsonMap(const NullableJsonMap& other) = default;
// The flag is copied, not cleared, so a source marked present stays present after its entries have
// moved away.
NullableJsonMap::NullableJsonMap(NullableJsonMap&& other) noexcept = default;
NullableJsonMap& NullableJsonMap::operator=(const NullableJsonMap& other) =
    default;
NullableJsonMap& NullableJsonMap::operator=(NullableJsonMap&& other) noexcept =
    default;
NullableJsonMap::~NullableJsonMap() = default;

template <json_internal::Held kHeld>
bool OptionalJson<kHeld>::EqualOptional(const OptionalJson& a,
                                        const std::optional<T>& b) {
  if (a.engaged_ != b.has_value()) return false;
  return !a.engaged_ || *a == *b;
}

// These must follow the member definitions, because an explicit instantiation emits only the
// members defined before it.
template class OptionalJson<json_internal::Held::kValue>;
template class OptionalJson<json_internal::Held::kMap>;

}  // namespace morvix

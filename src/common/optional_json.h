// An optional JSON value or JSON map as records hold them: like
// std::optional, but its copies, moves, comparisons and destruction are
// compiled once, in optional_json.cc, so that a record holding JSON can be
// made, copied and dropped by code that never includes the JSON library.
// Code that looks inside the value, or compares values (JSON values, not
// maps), includes the whole JSON library itself. The value sits inside the
// holder: holding it costs no allocation. (Without the library, a JsonMap
// cannot be an argument of an unqualified function call either: looking up
// the function by its arguments looks into the map's element type.)
#ifndef MORVIX_COMMON_OPTIONAL_JSON_H_
#define MORVIX_COMMON_OPTIONAL_JSON_H_

#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/json_value.h"

namespace morvix {
namespace json_internal {

// What a holder holds. The holder is a template over this number, not over
// the type itself: a type argument would make every operator call on a
// holder look inside the JSON library's types (argument-dependent lookup),
// which only compiles with the whole library.
enum class Held { kValue, kMap };

template <Held>
struct HeldType;
template <>
struct HeldType<Held::kValue> {
  using type = JsonValue;
  // A type tag and one word (checked in the .cc).
  static constexpr size_t kSize = 2 * sizeof(void*);
};
template <>
struct HeldType<Held::kMap> {
  using type = JsonMap;
  // A std::map has its size without the JSON library.
  static constexpr size_t kSize = sizeof(JsonMap);
};

}  // namespace json_internal

template <json_internal::Held kHeld>
class OptionalJson {
 public:
  using value_type = typename json_internal::HeldType<kHeld>::type;
  using T = value_type;

  OptionalJson() noexcept {}
  OptionalJson(std::nullopt_t) noexcept {}  // NOLINT: as std::optional
  // From a T, or from a std::optional<T>. (Templates, so that nothing but
  // those types is ever tried as one: trying would need the JSON library.)
  template <typename U>
  requires std::same_as<std::remove_cvref_t<U>, T> OptionalJson(
      U&& value) {  // NOLINT: as std::optional
    Construct(std::forward<U>(value));
  }
  template <typename U>
  requires std::same_as<std::remove_cvref_t<U>, std::optional<T>> OptionalJson(
      U&& value) {  // NOLINT: as std::optional
    if (value.has_value()) Construct(*std::forward<U>(value));
  }
  OptionalJson(const OptionalJson& other);
  OptionalJson(OptionalJson&& other) noexcept;
  ~OptionalJson() {
    if (engaged_) Destroy();
  }

  OptionalJson& operator=(const OptionalJson& other);
  OptionalJson& operator=(OptionalJson&& other) noexcept;
  template <typename U>
  requires std::same_as<std::remove_cvref_t<U>, T> OptionalJson& operator=(
      U&& value) {
    Assign(std::forward<U>(value));
    return *this;
  }
  OptionalJson& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }

  bool has_value() const noexcept { return engaged_; }
  explicit operator bool() const noexcept { return engaged_; }

  T& operator*() & noexcept { return *get(); }
  const T& operator*() const& noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }

  // A default value in place of any held one.
  T& emplace();
  void reset() noexcept {
    if (engaged_) {
      Destroy();
      engaged_ = false;
    }
  }

  // A copy of a map as a std::optional.
  template <typename U>
    requires(kHeld == json_internal::Held::kMap &&
             std::same_as<U, std::optional<T>>)
  operator U() const {  // NOLINT
    return engaged_ ? U(**this) : U();
  }

  friend bool operator==(const OptionalJson& a, const OptionalJson& b) {
    return Equal(a, b);
  }
  friend bool operator==(const OptionalJson& a, std::nullopt_t) {
    return !a.engaged_;
  }
  template <typename U>
  requires std::same_as<U, T>
  friend bool operator==(const OptionalJson& a, const U& b) {
    return a.engaged_ && EqualValue(*a, b);
  }
  // Not a template, so that it is chosen over std::optional's comparisons
  // with any value (which would find `*b == a` and call an absent optional
  // unequal to an absent holder).
  friend bool operator==(const OptionalJson& a, const std::optional<T>& b) {
    return EqualOptional(a, b);
  }

 private:
  T* get() noexcept { return reinterpret_cast<T*>(storage_); }
  const T* get() const noexcept { return reinterpret_cast<const T*>(storage_); }
  void Construct(const T& value);
  void Construct(T&& value) noexcept;
  void Assign(const T& value);
  void Assign(T&& value) noexcept;
  void Destroy() noexcept;
  static bool Equal(const OptionalJson& a, const OptionalJson& b);
  static bool EqualValue(const T& a, const T& b);
  static bool EqualOptional(const OptionalJson& a, const std::optional<T>& b);

  alignas(void*) unsigned char storage_[json_internal::HeldType<kHeld>::kSize];
  bool engaged_ = false;
};

extern template class OptionalJson<json_internal::Held::kValue>;
extern template class OptionalJson<json_internal::Held::kMap>;

using OptionalJsonValue = OptionalJson<json_internal::Held::kValue>;
using OptionalJsonMap = OptionalJson<json_internal::Held::kMap>;

// A JSON map that also tells absent from present and empty, as JSON does with
// null and {}, and is the map itself in every other respect. As with
// OptionalJson, its copies, moves and destruction are compiled in
// optional_json.cc.
class NullableJsonMap : public JsonMap {
 public:
  NullableJsonMap() noexcept;
  // A map given whole is present, even when empty.
  NullableJsonMap(JsonMap map) noexcept;  // NOLINT: implicit on purpose
  NullableJsonMap(const NullableJsonMap& other);
  NullableJsonMap(NullableJsonMap&& other) noexcept;
  NullableJsonMap& operator=(const NullableJsonMap& other);
  NullableJsonMap& operator=(NullableJsonMap&& other) noexcept;
  ~NullableJsonMap();

  // Present once it holds an entry or was marked present.
  bool present() const { return present_ || !empty(); }
  void set_present(bool present) { present_ = present; }

 private:
  bool present_ = false;
};

}  // namespace morvix

#endif  // MORVIX_COMMON_OPTIONAL_JSON_H_

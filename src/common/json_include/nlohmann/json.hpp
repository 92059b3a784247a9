// The JSON library, with one change to how it destroys a value: every file
// of the library includes <nlohmann/json.hpp> through this directory.
//
// The library's own destruction of a list or a map first moves the elements
// onto a heap-allocated stack. Destructors cannot fail, so an allocation
// failure there ends the process (std::terminate). Ours, in
// common/json_destroy.cc, empties the value leaves first without allocating.
// The declaration must come before any use of the value type, which is why
// it lives here, right after the library itself.
#ifndef MORVIX_COMMON_JSON_INCLUDE_NLOHMANN_JSON_HPP_
#define MORVIX_COMMON_JSON_INCLUDE_NLOHMANN_JSON_HPP_

#include_next <nlohmann/json.hpp>

#include <memory>
#include <type_traits>

static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 &&
                  NLOHMANN_JSON_VERSION_MINOR == 11,
              "json_destroy.cc replaces a member of this version's json");
static_assert(std::is_same_v<nlohmann::json::allocator_type,
                             std::allocator<nlohmann::json>>);

template <>
void nlohmann::json::json_value::destroy(nlohmann::detail::value_t t);

#endif  // MORVIX_COMMON_JSON_INCLUDE_NLOHMANN_JSON_HPP_

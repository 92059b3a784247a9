// Destroying a JSON value without allocating (see
// json_include/nlohmann/json.hpp): the elements of a list or a map are popped
// from the back, each after the same has been done to the elements it holds,
// so that every element destroyed holds nothing. The descent is done in
// windows of a bounded depth, so that a deep value needs no deep recursion.
#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A list or a map of a value (neither: not a container).
struct Container {
  Json::array_t* array = nullptr;
  Json::object_t* object = nullptr;

  bool Valid() const { return array != nullptr || object != nullptr; }
  bool Empty() const {
    return array != nullptr ? array->empty() : object->empty();
  }
  Json& Back() const {
    return array != nullptr ? array->back() : std::prev(object->end())->second;
  }
  // Destroys the last element, which holds nothing (so frees no more than
  // its own memory).
  void PopBack() const {
    if (array != nullptr) {
      array->pop_back();
    } else {
      object->erase(std::prev(object->end()));
    }
  }
  bool operator==(const Container&) const = default;
};

// The container `value` holds when it holds a non-empty one.
Container Filled(Json& value) {
  if (auto* a = value.get_ptr<Json::array_t*>(); a != nullptr && !a->empty()) {
    return {.array = a};
  }
  if (auto* o = value.get_ptr<Json::object_t*>(); o != nullptr && !o->empty()) {
    return {.object = o};
  }
  return {};
}

constexpr int kWindow = 32;

// Empties `c`, going at most `depth` levels further down; false when it
// stopped there, at the last element of the chain of last elements.
bool DrainWindow(Container c, int depth) noexcept {
  while (!c.Empty()) {
    const Container inner = Filled(c.Back());
    if (inner.Valid() && (depth == 0 || !DrainWindow(inner, depth - 1))) {
      return false;
    }
    c.PopBack();
  }
  return true;
}

// Empties `top` whatever its depth: where a window stops, the next one
// starts; once a window's container is empty, the window above it goes on
// (the last kBases are remembered; above those, the descent starts again
// from the top).
void Drain(Container top) noexcept {
  constexpr int kBases = 64;
  Container bases[kBases];
  int remembered = 0;
  Container base = top;
  for (;;) {
    if (!DrainWindow(base, kWindow)) {
      if (remembered == kBases) {
        std::copy(bases + 1, bases + kBases, bases);
        --remembered;
      }
      bases[remembered++] = base;
      for (int i = 0; i < kWindow; ++i) base = Filled(base.Back());
      continue;
    }
    if (base == top) return;
    base = remembered > 0 ? bases[--remembered] : top;
  }
}

}  // namespace

template <>
void nlohmann::json::json_value::destroy(nlohmann::detail::value_t t) {
  using nlohmann::detail::value_t;
  switch (t) {
    case value_t::object:
      if (object != nullptr) {
        Drain({.object = object});
        std::allocator<object_t> alloc;
        std::allocator_traits<decltype(alloc)>::destroy(alloc, object);
        std::allocator_traits<decltype(alloc)>::deallocate(alloc, object, 1);
      }
      break;
    case value_t::array:
      if (array != nullptr) {
        Drain({.array = array});
        std::allocator<array_t> alloc;
        std::allocator_traits<decltype(alloc)>::destroy(alloc, array);
        std::allocator_traits<decltype(alloc)>::deallocate(alloc, array, 1);
      }
      break;
    case value_t::string:
      if (string != nullptr) {
        std::allocator<string_t> alloc;
        std::allocator_traits<decltype(alloc)>::destroy(alloc, string);
        std::allocator_traits<decltype(alloc)>::deallocate(alloc, string, 1);
      }
      break;
    case value_t::binary:
      if (binary != nullptr) {
        std::allocator<binary_t> alloc;
        std::allocator_traits<decltype(alloc)>::destroy(alloc, binary);
        std::allocator_traits<decltype(alloc)>::deallocate(alloc, binary, 1);
      }
      break;
    default:
      break;
  }
}

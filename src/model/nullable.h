// A list or map that also tells "absent" from "present and empty", as JSON
// does with null and [] (or {}): taxonomies read from JSON write back what
// they were given. In every other respect it is the container itself.
#ifndef MORVIX_MODEL_NULLABLE_H_
#define MORVIX_MODEL_NULLABLE_H_

#include <utility>

namespace morvix::model {

template <typename C>
class Nullable : public C {
 public:
  using C::C;
  Nullable() = default;
  // A container given whole is present, even when empty.
  Nullable(C container)  // NOLINT: implicit on purpose
      : C(std::move(container)), present_(true) {}

  // Present once it holds an element or was marked present.
  bool present() const { return present_ || !this->empty(); }
  void set_present(bool present) { present_ = present; }

 private:
  bool present_ = false;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NULLABLE_H_

/*
 * Wraps the external-data helper as a value that expressions can pass around, and finds it again.
 * HelperValue puts the shared helper into an opaque object inside a host map, and FindHelper
 * undoes this, so functions change the same helper the host holds.
 */
#include "service/cel/external_helper.h"

#include <string>

#include "service/cel/records.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel {
namespace {

constexpr std::string_view kHelperType = "ExternalHelper";

class HelperObject final : public Opaque {
 public:
  explicit HelperObject(std::shared_ptr<ExternalHelper> helper)
      : helper_(std::move(helper)) {}
  std::string_view TypeName() const override { return kHelperType; }
  // Built from the helper's value at each call, so it follows later changes; a value that cannot
  // be converted leaves the braces empty.
  std::string Text() const override {
    std::string text = "ExternalHelper{";
    if (helper_->Value) {
      Result<Value> value = JsonToValue(*helper_->Value);
      if (value) text += DefaultText(*value);
    }
    return text + "}";
  }
  ExternalHelper* helper() const { return helper_.get(); }

 private:
  std::shared_ptr<ExternalHelper> helper_;
};

}  // namespace

void AppendNodeIds(const Value& list, std::vector<int64_t>& ids) {
  if (list.kind() != Kind::kList) return;
  for (const Value& item : list.items()) {
    // Unsigned items are taken only if they fit in int64; items of other kinds are skipped without
    // an error.
    if (item.kind() == Kind::kInt) {
      ids.push_back(item.int_value());
    } else if (item.kind() == Kind::kUint && item.uint_value() <= INT64_MAX) {
      ids.push_back(static_cast<int64_t>(item.uint_value()));
    }
  }
}

Value HelperValue(std::shared_ptr<ExternalHelper> helper) {
  std::vector<MapValue::Entry> entries;
  entries.push_back(
      {Value::String("_instance"),
       Value::Object(std::make_shared<HelperObject>(std::move(helper)))});
  entries.push_back(
      {Value::String("_type"), Value::String(std::string(kHelperType))});
  return Value::Map(MapValue::FromHost(std::move(entries)));
}

// Checks every step, since any value may arrive here. The pointer is borrowed: it is valid only
// while some owner keeps the helper alive.
ExternalHelper* FindHelper(const Value& v) {
  if (!IsHostMap(v)) return nullptr;
  const Value* type = v.map().FindText("_type");
  const Value* instance = v.map().FindText("_instance");
  if (type == nullptr || type->kind() != Kind::kString ||
      type->text() != kHelperType || instance == nullptr ||
      instance->kind() != Kind::kOpaque) {
    return nullptr;
  }
  // Tells the helper's wrapper apart from other opaque objects, which give null.
  auto* object = dynamic_cast<const HelperObject*>(instance->object().get());
  return object ? object->helper() : nullptr;
}

}  // namespace morvix::service::cel

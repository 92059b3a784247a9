// The data objects and attributes of a run as formula evaluation sees them
// (formula/data_view.h).
#ifndef MORVIX_SERVICE_EXTRACTION_FORMULA_VIEWS_H_
#define MORVIX_SERVICE_EXTRACTION_FORMULA_VIEWS_H_

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formula/data_view.h"
#include "formula/value.h"
#include "model/data_object.h"
#include "model/values.h"

namespace morvix::service::extraction {

// JSON as a formula value: integers as integers, other numbers as doubles,
// objects as maps, arrays as lists.
formula::Value JsonToFormulaValue(const model::JsonValue& json);

class AttributeViewAdapter final : public formula::AttributeView {
 public:
  explicit AttributeViewAdapter(const model::DataAttribute* attribute)
      : attribute_(attribute) {}
  std::optional<std::string> Tag() const override { return attribute_->Tag; }
  std::optional<float> Confidence() const override {
    return attribute_->Confidence;
  }
  formula::Value DataFeatures() const override;

 private:
  const model::DataAttribute* attribute_;
};

class DataObjectViewAdapter final : public formula::DataObjectView {
 public:
  explicit DataObjectViewAdapter(const model::DataObject* object);
  std::vector<const formula::AttributeView*> Attributes() const override;
  const model::DataObject* object() const { return object_; }

 private:
  const model::DataObject* object_;
  std::vector<AttributeViewAdapter> attributes_;
};

// Views made during one evaluation, one per data object.
class ViewPool {
 public:
  const formula::DataObjectView* For(const model::DataObject* object);

 private:
  std::unordered_map<const model::DataObject*,
                     std::unique_ptr<DataObjectViewAdapter>>
      views_;
};

// A value that may hold data-object lists made from `ViewPool` views, made
// safe to outlive them: each data-object list becomes a list of the
// objects' uuids (texts).
formula::Value DetachViews(const formula::Value& value);

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_FORMULA_VIEWS_H_

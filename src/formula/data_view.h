// What formula evaluation reads of the extraction results. The document
// model's DataObject and DataAttribute are adapted to these interfaces by
// the code that evaluates formulas over them; the formula engine itself
// knows no more of them than is declared here.
#ifndef MORVIX_FORMULA_DATA_VIEW_H_
#define MORVIX_FORMULA_DATA_VIEW_H_

#include <optional>
#include <string>
#include <vector>

#include "formula/value.h"

namespace morvix::formula {

// A data attribute as the built-in `confidence` and property expressions
// ("@name") see it.
class AttributeView {
 public:
  virtual ~AttributeView() = default;
  // The tag name that produced the attribute, if any.
  virtual std::optional<std::string> Tag() const = 0;
  // The stored single-precision confidence, if any.
  virtual std::optional<float> Confidence() const = 0;
  // The attribute's data features as a map value (JSON numbers as integers
  // or doubles, objects as maps, arrays as lists); null when it has none.
  virtual Value DataFeatures() const = 0;
};

// A data object as the built-in `confidence` sees it.
class DataObjectView {
 public:
  virtual ~DataObjectView() = default;
  // The object's attributes in their stored order.
  virtual std::vector<const AttributeView*> Attributes() const = 0;
};

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_DATA_VIEW_H_

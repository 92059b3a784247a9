// The rectangle of a content node: one corner (X1, Y1) and the opposite one
// (X2, Y2). A stored box has all four coordinates.
#ifndef MORVIX_MODEL_BOUNDING_BOX_H_
#define MORVIX_MODEL_BOUNDING_BOX_H_

#include <cstdint>
#include <optional>

namespace morvix::model {

struct RectangularBoundingBox {
  uint64_t ContentNodeID = 0;
  std::optional<double> X1;
  std::optional<double> Y1;
  std::optional<double> X2;
  std::optional<double> Y2;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_BOUNDING_BOX_H_

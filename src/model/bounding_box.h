// The rectangle of a content node: one corner (X1, Y1) and the opposite one
// (X2, Y2), kept one per node in the box table; its feature form
// "spatial:bbox"; and the reading of that feature's value as coordinates.
#ifndef MORVIX_MODEL_BOUNDING_BOX_H_
#define MORVIX_MODEL_BOUNDING_BOX_H_

#include <array>

#include "common/error.h"
#include "db/rows/feature_tag_box.h"
#include "model/feature.h"
#include "model/values.h"

namespace morvix::model {

// A box as stored: the node's id and its four coordinates.
using RectangularBoundingBox = db::RectangularBoundingBoxRow;

// x1, y1, x2, y2.
using BoxCoordinates = std::array<double, 4>;

inline BoxCoordinates GetCoordinates(const RectangularBoundingBox& box) {
  return {box.X1, box.Y1, box.X2, box.Y2};
}

// The feature "spatial:bbox" (id 0) whose data is [[x1,y1,x2,y2]].
Feature BoundingBoxFeature(const RectangularBoundingBox& box);

// The four coordinates of a "spatial:bbox" value: [x1, y1, x2, y2], or the
// feature's own form [[x1, y1, x2, y2]]; each element a number or a text
// that reads as one. Failures (the messages of the document model):
// "spatial:bbox value cannot be nil" for null, "spatial:bbox value must be
// [x1, y1, x2, y2] (4 coordinates)" for a list of another length,
// "spatial:bbox value must be an array of 4 coordinates [x1, y1, x2, y2]"
// for anything else, "spatial:bbox coordinate <i>: <why>" for an element
// that is no number.
Result<BoxCoordinates> ParseBboxCoordinates(const JsonValue& value);

// A number, or a text in decimal or exponent notation, as a double:
// "cannot convert string '<text>' to number", "cannot convert <kind> to
// number" (kind: null, bool, array, object, binary).
Result<double> ToFloat64(const JsonValue& value);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_BOUNDING_BOX_H_

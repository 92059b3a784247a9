// Box coordinates and confidences of the older layout are stored with six
// decimals. A number is rounded as it was written: its shortest text (at 32
// bits for a 32-bit float, so that 0.9f is 0.9) is rounded half away from
// zero at the sixth decimal, and the result read back as a double.
#ifndef MORVIX_LEGACY_SIX_DECIMALS_H_
#define MORVIX_LEGACY_SIX_DECIMALS_H_

#include "legacy/msgpack.h"

namespace morvix::legacy {

// Not finite values are given back unchanged; a result of zero is +0.
double SixDecimals(double v);
double SixDecimals(float v);
// An integer or float of any encoding; a float32 at its own width.
double SixDecimals(const msgpack::Value& number);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_SIX_DECIMALS_H_

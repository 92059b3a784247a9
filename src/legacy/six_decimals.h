// Box coordinates and confidences of the older layout are stored with six
// decimals, as "%f" writes the stored number: a 32-bit float is first
// widened exactly (123.45f is 123.4499969..., stored 123.449997), the
// number is rounded to six decimals as printf rounds (to the nearest, on its
// exact binary value), and that text is read back as a double (0.9f gives
// "0.900000", which is 0.9).
#ifndef MORVIX_LEGACY_SIX_DECIMALS_H_
#define MORVIX_LEGACY_SIX_DECIMALS_H_

#include "legacy/msgpack.h"

namespace morvix::legacy {

// Not finite values are given back unchanged; a result of zero is +0.
double SixDecimals(double v);
// An integer or float of any encoding, as a double first.
double SixDecimals(const msgpack::Value& number);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_SIX_DECIMALS_H_

// Free-form date texts: read by the tolerant parser (month first and day
// first, in UTC and in a named zone) and by the relative-phrase parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/dates/date_time.h"
#include "common/dates/relative_parser.h"
#include "common/dates/tolerant_parser.h"
#include "common/time_codec.h"

namespace {

using namespace morvix::dates;  // NOLINT: a fuzz target's only subject

constexpr size_t kMaxDateBytes = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxDateBytes) return -1;
  static const Zone* paris = new Zone(*Zone::Named("Europe/Paris"));
  static const DateTime* now =
      new DateTime(morvix::Time::FromUnix(1709720130, 0), *paris);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (bool day_first : {false, true}) {
    auto utc = ParseAny(text, {.day_first = day_first});
    if (utc) (void)utc->ToString();
  }
  auto zoned = ParseAny(text, {.default_zone = *paris});
  if (zoned) (void)zoned->ToString();
  auto relative = ParseRelative(text, *now);
  if (relative) (void)relative->ToString();
  return 0;
}

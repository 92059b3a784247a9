// Reading amounts out of raw texts: negative markers (a minus or dash, a
// trailing minus, "CR", parentheses, angle brackets), grouping and decimal
// separators guessed from the text or given by a number format, and
// everything else dropped.
#ifndef MORVIX_SERVICE_CONVERT_AMOUNT_H_
#define MORVIX_SERVICE_CONVERT_AMOUNT_H_

#include <optional>
#include <string>
#include <string_view>

#include "model/data_object.h"

namespace morvix::service::convert {

// How digits are grouped and which character separates the decimals:
// "US" and "IN" 1,234.5; "EU" 1.234,5; "CH" 1'234.5; "SPACE" 1 234,5 or
// 1 234.5.
enum class NumberFormat { kUS, kEU, kCH, kIN, kSpace };

// The format named by a text ("US", "EU", "CH", "IN", "SPACE"), if any.
std::optional<NumberFormat> ParseNumberFormat(std::string_view name);

// The normalised text of an amount ("-1234.50", "0"), digits with at most
// one leading "-"; nothing for a blank text. A text without digits is "0".
// The result may still not be a number ("1.234.56").
std::optional<std::string> ExtractAmount(std::string_view text);
std::optional<std::string> ExtractAmountWithFormat(std::string_view text,
                                                   NumberFormat format);

// The format the attribute's data features name under
// {"data": {"number_format": "<name>"}} (trimmed, any case).
std::optional<NumberFormat> ResolveNumberFormat(
    const model::DataAttribute& attribute);

}  // namespace morvix::service::convert

#endif  // MORVIX_SERVICE_CONVERT_AMOUNT_H_

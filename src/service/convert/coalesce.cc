/*
 * Converts an attribute's raw text by the type of its taxon and records what does not convert.
 * CoalesceWithFailOnInvalid finds the taxon, CoalesceWithTaxon fills in a missing type, and
 * ConvertAttribute picks one rule by the type's name. A rule either writes its typed field or
 * returns a Problem without touching it; ConvertAttribute alone turns that Problem into a data
 * exception and, on request, a failure. The e-mail pattern and the phone utility are shared by all
 * calls and built once, on first use or ahead of it through CompileConversionPatterns.
 */
#include "service/convert/coalesce.h"

#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumberutil.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "common/dates/tolerant_parser.h"
#include "common/decimal.h"
#include "common/utf8.h"
#include "formula/builtins.h"
#include "service/convert/amount.h"
#include "service/convert/url.h"

namespace morvix::service::convert {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The outcome of one rule: nothing to report, or the exception to record.
struct Problem {
  std::string message;
  std::string details;
  // Stays at this default except for a "DATE_TIME" value that does not parse.
  std::string type = kDataTypeException;
};
using Outcome = std::optional<Problem>;

const RE2& EmailPattern() {
  static const RE2* pattern = [] {
    RE2::Options options;
    options.set_log_errors(false);
    return new RE2(
        "[A-Za-z0-9_`!#$%&'*+/=?^{|}~-]+@"
        "[A-Za-z0-9_]+(?:[.-][A-Za-z0-9_]+)*\\.[A-Za-z0-9_]+(?:[.-][A-Za-z0-9_]"
        "+)*",
        options);
  }();
  return *pattern;
}

// The logger is replaced inside the static initialiser, so this happens once and before the first
// number is parsed.
const PhoneNumberUtil& Phones() {
  static PhoneNumberUtil* util = [] {
    PhoneNumberUtil* u = PhoneNumberUtil::GetInstance();
    u->SetLogger(new i18n::phonenumbers::NullLogger());
    return u;
  }();
  return *util;
}

std::string ValueText(const model::DataAttribute& a) {
  return a.Value.value_or("");
}

// A missing or empty value is a problem here, as it is for e-mail addresses, whereas ConvertDate
// passes over both. On success the field gets the parsed URL written out again, not the raw text.
Outcome ConvertUrl(model::DataAttribute& a) {
  std::optional<Url> url;
  if (a.Value && !a.Value->empty()) url = ParseUrl(*a.Value);
  if (!url) {
    return Problem{"Invalid URL format",
                   "The value [" + ValueText(a) + "] is not a valid URL"};
  }
  a.StringValue = url->ToString();
  return std::nullopt;
}

// The date rule reads the "-" between date fields as "/" ("2024-01-15" as
// "2024/01/15", "15-Jan-2024" as "15/Jan/2024"). A "-" that signs an offset
// is kept: one after a time (a ":" before it), one between white space and
// a digit ("3pm -0500"), and one after the two separators of a date in the
// same word ("2020-07-20-08:00").
std::string DateSeparatorsAsSlashes(std::string text) {
  // Stays set to the end of the text, so each "-" after the first ":" is kept.
  bool after_time = false;
  int separators = 0;  // of the current word
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      after_time = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      separators = 0;
    } else if (c == '/' || c == '.') {
      ++separators;
    } else if (c == '-') {
      // In "2020-07-20-08:00" the first two dashes become slashes and raise the count to 2, so the
      // third is kept as the sign of the offset.
      const bool signs_offset =
          after_time || separators >= 2 ||
          (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t') &&
           i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9');
      if (!signs_offset) {
        text[i] = '/';
        ++separators;
      }
    }
  }
  return text;
}

Outcome ConvertDate(model::DataAttribute& a, bool with_time) {
  if (!a.Value || a.Value->empty()) return std::nullopt;
  std::string text = *a.Value;
  // A text with a capital "T" in it, such as "2024-01-15T10:00:00", goes to the parser with its
  // dashes unchanged.
  if (text.find('T') == std::string::npos) {
    text = DateSeparatorsAsSlashes(std::move(text));
  }
  auto parsed = dates::ParseAny(
      text, dates::ParseOptions{.day_first = false,
                                .default_zone = dates::Zone::Utc()});
  if (!parsed) {
    return Problem{"Invalid date",
                   "Unable to determine date from [" + *a.Value + "]",
                   with_time ? kDateTimeException : kDataTypeException};
  }
  if (with_time) {
    a.DateValue = parsed->ToTime();
  } else {
    // A plain date drops the time of day and is stored as midnight UTC of the day that Local()
    // gives: 2024-01-15 is day 19737, which makes 1705276800. The count is widened before the
    // multiplication because the product no longer fits 32 signed bits from day 24856 on.
    date::sys_days day{parsed->Local().day.time_since_epoch()};
    a.DateValue =
        Time::FromUnix(int64_t{day.time_since_epoch().count()} * 86400, 0);
  }
  return std::nullopt;
}

// The places "decimalPlaces" asks for: floats cut to their whole part,
// integers as they are, texts read as base-10 integers, else 2.
int64_t DecimalPlaces(const model::JsonMap& features) {
  auto it = features.find("decimalPlaces");
  if (it == features.end()) return 2;
  const model::JsonValue& v = it->second;
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    // Keeps the cast below within range; a NaN fails the comparison too. Both results make
    // ConvertAmount leave the number uncut: -1 as a negative count, INT32_MAX as more places than
    // the number has.
    if (!(d > -1e15 && d < 1e15)) return d < 0 ? -1 : INT32_MAX;
    return static_cast<int64_t>(d);
  }
  // Must come before the signed test, because the JSON library reports unsigned numbers as
  // integers as well. The cap keeps huge values from turning negative in the cast.
  if (v.is_number_unsigned()) {
    return static_cast<int64_t>(
        std::min<uint64_t>(v.get<uint64_t>(), INT32_MAX));
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      digits.remove_prefix(1);
    }
    // Fifteen digits at most, so std::stoll cannot overflow and throw. A text such as "3.9" is
    // refused and gives 2, while the JSON number 3.9 gives 3.
    if (digits.empty() || digits.size() > 15 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return 2;
    }
    return std::stoll(s);
  }
  return 2;
}

// A missing value is skipped, but a blank one yields no amount and is reported as a problem.
// `currency` selects the wording of that problem and switches truncation off.
Outcome ConvertAmount(model::DataAttribute& a, const model::Taxon& taxon,
                      bool currency) {
  if (!a.Value) return std::nullopt;
  std::optional<NumberFormat> format = ResolveNumberFormat(a);
  std::optional<std::string> amount =
      format ? ExtractAmountWithFormat(*a.Value, *format)
             : ExtractAmount(*a.Value);
  // The extracted text may still be no number, as "1.234.56" shows, so a failed parse and a
  // missing amount end in the same problem.
  Result<Decimal> number = amount ? Decimal::FromString(*amount)
                                  : Result<Decimal>(Fail("no amount"));
  if (!number) {
    if (currency) {
      return Problem{"Invalid currency format",
                     "The value [" + *a.Value + "] is not a valid currency"};
    }
    return Problem{"Invalid number format",
                   "The value [" + *a.Value + "] is not a valid number"};
  }
  auto truncate = taxon.TypeFeatures.find("truncateDecimal");
  if (!currency && truncate != taxon.TypeFeatures.end() &&
      truncate->second.is_boolean() && truncate->second.get<bool>()) {
    int64_t places = DecimalPlaces(taxon.TypeFeatures);
    // Only shortens: with 2 places "12.3456" is cut to 12.34, while "12.3" stays as it is. A
    // negative count leaves the number whole, and so does a cut that fails.
    if (places >= 0 && places < number->FractionDigits()) {
      if (auto cut = number->Truncate(static_cast<int32_t>(places))) {
        number = *cut;
      }
    }
  }
  // The cut above works on the decimal digits; the value becomes a binary double only here, at the
  // end.
  a.DecimalValue = number->ToDouble();
  return std::nullopt;
}

Outcome ConvertBoolean(model::DataAttribute& a) {
  if (!a.Value) return std::nullopt;
  std::string lower = formula::builtins::ToLowerUnicode(*a.Value);
  // The words are looked for anywhere in the lowercased text, and the true words go first, so a
  // text holding both "yes" and "no" becomes true.
  for (const char* word : {"true", "yes"}) {
    if (lower.find(word) != std::string::npos) {
      a.BooleanValue = true;
      return std::nullopt;
    }
  }
  for (const char* word : {"false", "no"}) {
    if (lower.find(word) != std::string::npos) {
      a.BooleanValue = false;
      return std::nullopt;
    }
  }
  return Problem{"Invalid boolean",
                 "Unable to determine boolean value from [" + lower + "]"};
}

// A blank value is skipped. Otherwise the whole text has to equal a label apart from case, with
// surrounding blanks counting as a difference. The attribute's own spelling is stored, not the
// label's.
Outcome ConvertSelection(model::DataAttribute& a, const model::Taxon& taxon) {
  if (!a.Value || TrimSpace(*a.Value).empty()) return std::nullopt;
  std::string lower = formula::builtins::ToLowerUnicode(*a.Value);
  for (const model::SelectionOption& option : taxon.SelectionOptions) {
    if (formula::builtins::ToLowerUnicode(option.Label) == lower) {
      a.StringValue = a.Value;
      return std::nullopt;
    }
  }
  return Problem{"Invalid selection value",
                 "The value [" + lower + "] is not a valid option"};
}

Outcome ConvertPhone(model::DataAttribute& a) {
  if (!a.Value) return std::nullopt;
  const PhoneNumberUtil& util = Phones();
  PhoneNumber number;
  // The encoding is checked before the library sees the text. "US" is the region assumed for a
  // number written without a country code, and the national format stored below leaves that code
  // out.
  if (IsValidUtf8(*a.Value) &&
      util.Parse(*a.Value, "US", &number) ==
          PhoneNumberUtil::NO_PARSING_ERROR &&
      util.IsValidNumber(number)) {
    std::string formatted;
    util.Format(number, PhoneNumberUtil::NATIONAL, &formatted);
    a.StringValue = formatted;
    return std::nullopt;
  }
  return Problem{
      "Invalid phone number format",
      "The phone number [" + *a.Value + "] is not a valid phone number"};
}

Outcome ConvertEmail(model::DataAttribute& a) {
  // The whole value has to match, so blanks around an address make it a problem.
  if (a.Value && !a.Value->empty() &&
      RE2::FullMatch(*a.Value, EmailPattern())) {
    a.StringValue = a.Value;
    return std::nullopt;
  }
  return Problem{"Invalid email format", "The value [" + ValueText(a) +
                                             "] is not a valid email address"};
}

// The first of `taxon` and its descendants that `match` accepts, depth first
// without recursion: each taxon before its descendants, its descendants
// before its next sibling.
template <typename Match>
model::Taxon* FindDepthFirst(model::Taxon& taxon, Match match) {
  std::vector<model::Taxon*> stack{&taxon};
  while (!stack.empty()) {
    model::Taxon* t = stack.back();
    stack.pop_back();
    if (match(*t)) return t;
    // Pushed in reverse so that the first child is on top: for children A and B the stack gets B,
    // then A, and A with its descendants is done before B.
    for (auto it = t->Children.rbegin(); it != t->Children.rend(); ++it) {
      stack.push_back(&*it);
    }
  }
  return nullptr;
}

}  // namespace

void CompileConversionPatterns() {
  // Both calls are made for their side effect of building the shared objects, so that the first
  // e-mail or phone conversion does not have to.
  EmailPattern();
  Phones();
}

model::Taxon* ResolveTaxon(const model::DataAttribute& attribute,
                           const model::DataObject* object) {
  // Without a tag the result is null even when the attribute has a path.
  if (!attribute.Tag || object == nullptr || !object->Taxon) return nullptr;
  // A name may stand for several taxons (a field and a same-named field of
  // a nested group); the attribute's path names one. The name serves only
  // where no taxon has that path.
  if (model::Taxon* own =
          FindDepthFirst(*object->Taxon, [&](const model::Taxon& t) {
            return attribute.IsAt(t.GetPath(), t.Name);
          })) {
    return own;
  }
  // The search by tag is tried only for an attribute that has a path which no taxon matched.
  if (!attribute.Path.has_value() || attribute.Path->empty()) return nullptr;
  const std::string& name = *attribute.Tag;
  return FindDepthFirst(*object->Taxon,
                        [&](const model::Taxon& t) { return t.Name == name; });
}

Status CoalesceWithFailOnInvalid(model::DataAttribute& attribute,
                                 const model::DataObject* object,
                                 bool fail_on_invalid) {
  // A taxon without type gets the type "STRING" for good: the object's
  // taxon belongs to the extraction's own copy of its taxonomy.
  return CoalesceWithTaxon(attribute, ResolveTaxon(attribute, object),
                           fail_on_invalid);
}

Status CoalesceWithTaxon(model::DataAttribute& attribute, model::Taxon* taxon,
                         bool fail_on_invalid) {
  // No taxon counts as success, and the attribute keeps even its type at creation.
  if (taxon == nullptr) return {};
  // Must precede the conversion: an empty type matches no rule below, so the value would not be
  // copied to the string field.
  if (taxon->TaxonType.empty()) taxon->TaxonType = "STRING";
  attribute.TypeAtCreation = taxon->TaxonType;
  return ConvertAttribute(attribute, *taxon, fail_on_invalid);
}

Status ConvertAttribute(model::DataAttribute& attribute,
                        const model::Taxon& taxon, bool fail_on_invalid) {
  attribute.TypeAtCreation = taxon.TaxonType;
  // Type names are compared exactly, including case. A name that matches no branch leaves
  // `outcome` empty and ends as success.
  const std::string& type = taxon.TaxonType;
  Outcome outcome;
  if (type == "URL") {
    outcome = ConvertUrl(attribute);
  } else if (type == "DATE" || type == "DATE_TIME") {
    outcome = ConvertDate(attribute, type == "DATE_TIME");
  } else if (type == "NUMBER" || type == "PERCENTAGE") {
    // Percentages follow the plain number rule without scaling: "12%" loses its sign character and
    // is stored as 12.
    outcome = ConvertAmount(attribute, taxon, false);
  } else if (type == "CURRENCY") {
    outcome = ConvertAmount(attribute, taxon, true);
  } else if (type == "BOOLEAN") {
    outcome = ConvertBoolean(attribute);
  } else if (type == "SELECTION") {
    outcome = ConvertSelection(attribute, taxon);
  } else if (type == "PHONE_NUMBER") {
    outcome = ConvertPhone(attribute);
  } else if (type == "EMAIL_ADDRESS") {
    outcome = ConvertEmail(attribute);
  } else if (type == "STRING") {
    // An empty text leaves the string field as it was and is no problem, so this type records no
    // exception.
    if (attribute.Value && !attribute.Value->empty()) {
      attribute.StringValue = attribute.Value;
    }
  }
  if (!outcome) return {};
  model::DataException e;
  // The texts are copied, not moved, because the failure below reads them again.
  e.Message = outcome->message;
  e.ExceptionDetails = outcome->details;
  e.Severity = "ERROR";
  e.ExceptionType = outcome->type;
  // Recorded before `fail_on_invalid` is looked at, so the attribute carries the exception even
  // when the call fails. Earlier exceptions are not cleared, so converting the same bad value
  // twice leaves two.
  attribute.DataExceptions.push_back(std::move(e));
  if (fail_on_invalid) {
    return Fail(outcome->message + ": " + outcome->details);
  }
  return {};
}

}  // namespace morvix::service::convert

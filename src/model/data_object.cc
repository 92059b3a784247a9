/*
 * Builds new data objects and attributes, changes attribute values and finds attributes within an
 * object. A value set as text is stored under the attribute's lock, converted to the typed field
 * its creation type calls for, and then reported to the callback. Lookups by label or taxon come
 * down to a path-and-name match over the object's attribute list, where the first match in
 * insertion order wins. The lookups take no lock; only the two setters do.
 */
#include "model/data_object.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/utf8.h"
#include "common/uuid.h"

namespace morvix::model {
namespace {

// The whole text as a double: decimal or hexadecimal (with a "p" exponent)
// notation, an optional sign, "NaN", "Inf" and "Infinity" in any case, no
// spaces. Nothing for any other text and for values beyond the double range
// (values too small for it read as the nearest double, zero included).
std::optional<double> ParseWholeDouble(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  double value = 0;
  if (EqualFold(body, "nan")) {
    value = std::nan("");
  } else if (EqualFold(body, "inf") || EqualFold(body, "infinity")) {
    value = HUGE_VAL;
  } else {
    auto format = std::chars_format::general;
    // A bare "0x" is too short for this branch: it goes on as decimal, stops after the "0" and is
    // refused as not fully read.
    if (body.size() > 2 && body[0] == '0' &&
        (body[1] == 'x' || body[1] == 'X')) {
      // from_chars does not accept the "0x" prefix in hex format, so it has to go first.
      // "-0x1.8p1" arrives here as "0x1.8p1" and ends as 1.5 * 2 = 3, negated to -3.
      body.remove_prefix(2);
      if (body.find_first_of("pP") == std::string_view::npos) {
        return std::nullopt;
      }
      format = std::chars_format::hex;
    }
    // from_chars takes no sign of its own here, nor "inf"/"nan" words.
    if (body.empty() || body[0] == '+' || body[0] == '-' ||
        !(std::isdigit(static_cast<unsigned char>(body[0])) ||
          body[0] == '.')) {
      return std::nullopt;
    }
    const char* end = body.data() + body.size();
    auto [ptr, ec] = std::from_chars(body.data(), end, value, format);
    // Checked before the error code, so trailing characters refuse the text even when the number
    // is out of range, as in "1e400x".
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Overflow is refused; underflow reads as the nearest double.
      std::string copy(text);
      // from_chars leaves value untouched when out of range, so strtod reads the text again. It
      // gets the full text with its sign, which is why the result is returned without the negation
      // below: "-1e-400" gives -0.0, while "1e400" gives infinity and is refused.
      double near = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(near)) return std::nullopt;
      return near;
    }
    if (ec != std::errc()) return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

Result<DataAttribute> NewDataAttribute(const Clock& clock) {
  DataAttribute attribute;
  attribute.Uuid = MORVIX_TRY(NewUuidV4());
  attribute.CreatedOn = Time::Now(clock);
  attribute.UpdatedOn = Time::Now(clock);
  attribute.DataFeatures.emplace();
  return attribute;
}

void DataAttribute::SetValue(std::optional<std::string> value) {
  std::optional<std::string> old;
  // Copied before value is moved into the field, since the callback needs it afterwards.
  const std::optional<std::string> given = value;
  {
    std::unique_lock guard(Lock.mu());
    old = std::move(Value);
    Value = std::move(value);
    UpdatedOn = Time::Now();
    IsDirty = true;
    // An absent value leaves the typed fields as they were.
    if (TypeAtCreation.has_value() && Value.has_value()) {
      const std::string& type = *TypeAtCreation;
      if (type == "URL" || type == "STRING" || type == "SELECTION") {
        StringValue = Value;
      } else if (type == "NUMBER" || type == "CURRENCY" ||
                 type == "PERCENTAGE") {
        // Text that doesn't parse, such as "12 USD", leaves DecimalValue unchanged.
        if (auto number = ParseWholeDouble(*Value)) DecimalValue = *number;
      } else if (type == "BOOLEAN") {
        BooleanValue = EqualFold(*Value, "true") || *Value == "1";
      }
    }
  }
  // The mutex is not recursive, so a callback that sets this attribute again would deadlock if the
  // lock were still held.
  if (OnValueChanged) OnValueChanged(*this, old, given);
}

void DataAttribute::SetStringValue(std::optional<std::string> value) {
  std::optional<std::string> old;
  const std::optional<std::string> given = value;
  {
    std::unique_lock guard(Lock.mu());
    // Value and the other typed fields stay as they are.
    old = std::move(StringValue);
    StringValue = std::move(value);
    UpdatedOn = Time::Now();
    IsDirty = true;
  }
  if (OnValueChanged) OnValueChanged(*this, old, given);
}

bool DataAttribute::TagFolds(std::string_view name) const {
  // Tag must be present; IsAt checks that before calling.
  return EqualFold(*Tag, name);
}

DataObject NewDataObject(const Clock& clock) {
  DataObject object;
  object.CreatedOn = Time::Now(clock);
  object.UpdatedOn = object.CreatedOn;
  return object;
}

void DataObject::AddAttribute(std::shared_ptr<DataAttribute> attribute) {
  if (attribute == nullptr) return;
  // The ID is copied at this moment, so a later change of the object's ID does not reach
  // attributes already added.
  attribute->DataObjectID = ID;
  Attributes.push_back(std::move(attribute));
}

std::shared_ptr<DataAttribute> DataObject::GetAttributeByName(
    std::string_view name) const {
  for (const auto& attribute : Attributes) {
    // Compares the Tag alone, in exact case, even for attributes that have a Path.
    if (attribute != nullptr && attribute->Tag.has_value() &&
        *attribute->Tag == name) {
      return attribute;
    }
  }
  return nullptr;
}

std::shared_ptr<DataAttribute> DataObject::GetAttributeAt(
    std::string_view path, std::string_view name) const {
  for (const auto& attribute : Attributes) {
    if (attribute != nullptr && attribute->IsAt(path, name)) return attribute;
  }
  return nullptr;
}

std::shared_ptr<DataAttribute> DataObject::GetAttributeOf(
    const model::Taxon& taxon) const {
  return GetAttributeAt(taxon.GetPath(), taxon.Name);
}

std::shared_ptr<DataAttribute> DataObject::GetAttribute(
    std::string_view label) const {
  if (EnrichedTaxon == nullptr || EnrichedTaxon->Taxon == nullptr) {
    return nullptr;
  }
  for (const model::Taxon& child : EnrichedTaxon->Taxon->Children) {
    // The first child with the label decides: if it has no attribute the result is null, and later
    // children with the same label are not tried.
    if (child.Label == label) return GetAttributeOf(child);
  }
  return nullptr;
}

std::string DataObject::GetPath() const {
  if (Path.has_value() && !Path->empty()) return *Path;
  if (EnrichedTaxon != nullptr) return EnrichedTaxon->Path;
  return "";
}

void DataObject::SetEnrichedTaxon(
    std::shared_ptr<model::EnrichedTaxon> enriched) {
  // Must run before the move below empties enriched. Passing null clears EnrichedTaxon but keeps
  // the current Taxon.
  if (enriched != nullptr) Taxon = enriched->Taxon;
  EnrichedTaxon = std::move(enriched);
}

}  // namespace morvix::model

/*
 * Converts data objects, data attributes and exceptions between model structs and the JSON the
 * host sees. Reading goes through ParseJson and small member helpers that skip keys of the wrong
 * type, so a field without a usable value keeps its default. Writing streams each struct through a
 * JsonWriter, and ListJson wraps any such writer function into an array. Reading and writing are
 * not mirror images: some written keys are not read back, and exceptions use different key names
 * in each direction.
 */
#include "capi/extraction_json.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/dates/date_time.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "model/review_json.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;

// The member `key` when it has the JSON kind `kind`; null otherwise.
const Json* Member(const Json& object, const char* key, Json::value_t kind) {
  // A missing key and a value of the wrong kind give the same null, so callers cannot report a
  // type mismatch; they just leave the field alone.
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  Json::value_t type = it->type();
  // Any JSON number counts as a number.
  bool number = kind == Json::value_t::number_float && it->is_number();
  // The parser stores 7 as an unsigned integer, not as number_float, so comparing kinds alone
  // would drop it. The string "7" still gives null.
  return number || type == kind ? &*it : nullptr;
}

// The pointer refers into the JSON value, so it is good only while that object lives unchanged.
const std::string* TextMember(const Json& object, const char* key) {
  const Json* v = Member(object, key, Json::value_t::string);
  return v == nullptr ? nullptr : &v->get_ref<const std::string&>();
}

const Json* NumberMember(const Json& object, const char* key) {
  return Member(object, key, Json::value_t::number_float);
}

// A JSON number as an id: the fraction is cut off; negative numbers and
// numbers of 2^64 or more fail.
Result<uint64_t> IdFromNumber(const Json& v, const char* key) {
  // Unsigned comes first because is_number_integer() is also true for unsigned values. Read as
  // int64_t, an id of 2^63 or more would turn negative and be refused.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  } else {
    // Truncation comes before the range check: 3.9 gives 3 and -1.5 gives -1, which fails, while
    // -0.5 becomes negative zero, passes and gives 0.
    double d = std::trunc(v.get<double>());
    // The bound is 2^64, which a double holds exactly; the largest uint64_t would round up to it.
    // Converting a double outside the range is undefined behaviour, so the check must stay ahead
    // of the cast.
    if (d >= 0 && d < 18446744073709551616.0) return static_cast<uint64_t>(d);
  }
  return Fail(Errorf("json: number {} in \"{}\" is not an id", v.dump(), key));
}

// An absent key or a value that is not a string leaves the field as it was; it does not reset it.
void SetText(const Json& object, const char* key,
             std::optional<std::string>& field) {
  if (const std::string* text = TextMember(object, key)) field = *text;
}

void SetText(const Json& object, const char* key, std::string& field) {
  if (const std::string* text = TextMember(object, key)) field = *text;
}

// JSON null passes through as a value, so each caller must test is_null() before it reads members.
Result<Json> ParseObjectOrNull(std::string_view text, const char* what) {
  Json v = MORVIX_TRY(ParseJson(text));
  if (!v.is_object() && !v.is_null()) {
    return Fail(
        Errorf("json: cannot unmarshal {} into {}", v.type_name(), what));
  }
  return v;
}

std::string DisplayTime(const Time& t) {
  return dates::DateTime::FromTime(t).ToString();
}

// RFC 3339 without the fraction of the second.
std::string WholeSecondsTime(const Time& t) {
  // The offset is kept, so the time still shows in its own zone; only the nanoseconds are set to
  // 0.
  return FormatRfc3339(Time::FromUnix(t.UnixSeconds(), 0, t.OffsetSeconds()));
}

// The calls stand in ascending key order, which is the order promised to the host; a new key
// belongs at its sorted place. Unset optionals are left out, while id is written even when it is
// 0.
void WriteDataObject(JsonWriter& w, const model::DataObject& o) {
  w.BeginObject();
  if (o.CreatedOn) w.Key("createdOn").String(DisplayTime(*o.CreatedOn));
  if (o.DocumentFamilyRef) {
    w.Key("documentFamilyRef").String(*o.DocumentFamilyRef);
  }
  w.Key("id").Uint(o.ID);
  if (o.ParentID) w.Key("parentId").Uint(*o.ParentID);
  if (o.Path) w.Key("path").String(*o.Path);
  if (o.SourceOrdering) w.Key("sourceOrdering").String(*o.SourceOrdering);
  if (o.StoreRef) w.Key("storeRef").String(*o.StoreRef);
  if (o.TaxonomyRef) w.Key("taxonomyRef").String(*o.TaxonomyRef);
  if (o.UpdatedOn) w.Key("updatedOn").String(DisplayTime(*o.UpdatedOn));
  if (o.Uuid) w.Key("uuid").String(*o.Uuid);
  w.EndObject();
}

void WriteDataAttribute(JsonWriter& w, const model::DataAttribute& a) {
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) w.Key(key).String(*v);
  };
  w.BeginObject();
  if (a.BooleanValue) w.Key("booleanValue").Bool(*a.BooleanValue);
  w.Key("changeSequence").Int(a.ChangeSequence);
  if (a.Confidence) w.Key("confidence").Double(*a.Confidence);
  // CreatedOn and UpdatedOn are plain times, not optionals, so the zero time stands for "not set"
  // and the key is left out.
  if (!a.CreatedOn.IsZero()) {
    w.Key("createdOn").String(WholeSecondsTime(a.CreatedOn));
  }
  // An empty map is left out just like an unset one, so the host cannot tell them apart.
  if (a.DataFeatures && !a.DataFeatures->empty()) {
    w.Key("dataFeatures").BeginObject();
    for (const auto& [key, value] : *a.DataFeatures) w.Key(key).Value(value);
    w.EndObject();
  }
  w.Key("dataObjectId").Uint(a.DataObjectID);
  if (a.DateValue) w.Key("dateValue").String(WholeSecondsTime(*a.DateValue));
  if (a.DecimalValue) w.Key("decimalValue").Double(*a.DecimalValue);
  w.Key("id").Uint(a.ID);
  text("ownerUri", a.OwnerUri);
  text("path", a.Path);
  text("stringValue", a.StringValue);
  text("tag", a.Tag);
  text("tagUUID", a.TagUuid);
  w.Key("truncated").Bool(a.Truncated);
  text("typeAtCreation", a.TypeAtCreation);
  if (!a.UpdatedOn.IsZero()) {
    w.Key("updatedOn").String(WholeSecondsTime(a.UpdatedOn));
  }
  w.Key("uuid").String(a.Uuid);
  text("value", a.Value);
  w.EndObject();
}

void WriteOpenException(JsonWriter& w, const model::ContentException& e) {
  // Two rules for leaving out a key: text drops empty strings, optional drops only unset values.
  // An empty Path writes nothing, but a Tag set to "" writes "tag":"".
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) w.Key(key).String(v);
  };
  auto optional = [&](const char* key, const std::optional<std::string>& v) {
    if (v) w.Key(key).String(*v);
  };
  w.BeginObject();
  text("closingComment", e.ClosingComment);
  text("exceptionDetails", e.ExceptionDetails);
  // Type, message and severity skip the text helper, so their keys appear even when the values are
  // empty.
  w.Key("exceptionType").String(e.ExceptionType);
  optional("groupUUID", e.GroupUuid);
  w.Key("id").Uint(e.ID);
  w.Key("message").String(e.Message);
  text("nodeUUID", e.NodeUuid);
  w.Key("open").Bool(e.Open);
  text("path", e.Path);
  w.Key("severity").String(e.Severity);
  optional("tag", e.Tag);
  optional("tagUUID", e.TagUuid);
  w.EndObject();
}

template <typename T, typename Write>
Result<std::string> ListJson(const std::vector<T>& items, Write&& write) {
  JsonWriter w;
  w.BeginArray();
  for (const T& item : items) write(w, item);
  w.EndArray();
  // Finish takes the writer as an rvalue, so it must be the last use of w.
  return std::move(w).Finish();
}

}  // namespace

Result<std::string> DataObjectJson(const model::DataObject& object) {
  JsonWriter w;
  WriteDataObject(w, object);
  return std::move(w).Finish();
}

Result<std::string> DataObjectListJson(
    const std::vector<model::DataObject>& objects) {
  return ListJson(objects, WriteDataObject);
}

Result<model::DataObject> ParseDataObject(std::string_view text) {
  Json v = MORVIX_TRY(ParseObjectOrNull(text, "a data object"));
  model::DataObject o;
  // The text null gives a default object, not an error.
  if (v.is_null()) return o;
  if (const Json* id = NumberMember(v, "id")) {
    // A number that is no valid id fails the whole parse, whereas an id of another JSON type, such
    // as "5", is ignored.
    o.ID = MORVIX_TRY(IdFromNumber(*id, "id"));
  }
  SetText(v, "uuid", o.Uuid);
  SetText(v, "path", o.Path);
  SetText(v, "taxonomyRef", o.TaxonomyRef);
  if (const Json* parent = NumberMember(v, "parentId")) {
    o.ParentID = MORVIX_TRY(IdFromNumber(*parent, "parentId"));
  }
  SetText(v, "documentFamilyRef", o.DocumentFamilyRef);
  SetText(v, "storeRef", o.StoreRef);
  SetText(v, "sourceOrdering", o.SourceOrdering);
  return o;
}

Result<std::string> DataAttributeJson(const model::DataAttribute& attribute) {
  JsonWriter w;
  WriteDataAttribute(w, attribute);
  return std::move(w).Finish();
}

Result<std::string> DataAttributeListJson(
    const std::vector<model::DataAttribute>& attributes) {
  return ListJson(attributes, WriteDataAttribute);
}

// The keys changeSequence, createdOn, dateValue and updatedOn, which WriteDataAttribute can write,
// are not read here and are ignored when the host sends them back.
Result<model::DataAttribute> ParseDataAttribute(std::string_view text) {
  Json v = MORVIX_TRY(ParseObjectOrNull(text, "a data attribute"));
  // Built before the null check, so even the text null yields an attribute with its own new uuid.
  // A "uuid" string in the JSON replaces the generated one below.
  model::DataAttribute a = MORVIX_TRY(model::NewDataAttribute());
  if (v.is_null()) return a;
  if (const Json* id = NumberMember(v, "id")) {
    a.ID = MORVIX_TRY(IdFromNumber(*id, "id"));
  }
  SetText(v, "uuid", a.Uuid);
  if (const Json* id = NumberMember(v, "dataObjectId")) {
    a.DataObjectID = MORVIX_TRY(IdFromNumber(*id, "dataObjectId"));
  }
  SetText(v, "path", a.Path);
  SetText(v, "tag", a.Tag);
  SetText(v, "tagUUID", a.TagUuid);
  SetText(v, "value", a.Value);
  SetText(v, "ownerUri", a.OwnerUri);
  if (const Json* c = NumberMember(v, "confidence")) {
    // Confidence is held as a float, so a value such as 0.1 is rounded to the nearest float and
    // can differ slightly when written again.
    a.Confidence = static_cast<float>(c->get<double>());
  }
  if (const Json* t = Member(v, "truncated", Json::value_t::boolean)) {
    a.Truncated = t->get<bool>();
  }
  SetText(v, "typeAtCreation", a.TypeAtCreation);
  SetText(v, "stringValue", a.StringValue);
  if (const Json* d = NumberMember(v, "decimalValue")) {
    a.DecimalValue = d->get<double>();
  }
  if (const Json* b = Member(v, "booleanValue", Json::value_t::boolean)) {
    a.BooleanValue = b->get<bool>();
  }
  if (const Json* f = Member(v, "dataFeatures", Json::value_t::object)) {
    // Copied because the number conversion changes the value in place and f gives only const
    // access. It has to run before the map is built from it.
    Json features = *f;
    JsonNumbersToDoubles(features);
    a.DataFeatures = features.get<model::JsonMap>();
  }
  return a;
}

Result<std::string> OpenExceptionListJson(
    const std::vector<model::ContentException>& exceptions) {
  return ListJson(exceptions, WriteOpenException);
}

Result<std::vector<model::ContentException>> ParseExceptionList(
    std::string_view text) {
  Json v = MORVIX_TRY(ParseJson(text));
  std::vector<model::ContentException> out;
  if (v.is_null()) return out;
  if (!v.is_array()) {
    return Fail(Errorf("json: cannot unmarshal {} into a list of exceptions",
                       v.type_name()));
  }
  for (const Json& element : v) {
    // The entry is added before the null check, so a null element still counts: [null, {}] gives
    // two default exceptions.
    model::ContentException& e = out.emplace_back();
    if (element.is_null()) continue;
    if (!element.is_object()) {
      // One element of the wrong type fails the whole list; the entries read before it are not
      // returned.
      return Fail(Errorf("json: cannot unmarshal {} into an exception",
                         element.type_name()));
    }
    // These snake-case keys differ from the camel-case ones of WriteOpenException. If its output
    // were fed back here, only message, severity and tag would be picked up.
    SetText(element, "exception_type", e.ExceptionType);
    SetText(element, "message", e.Message);
    SetText(element, "severity", e.Severity);
    SetText(element, "node_uuid", e.NodeUuid);
    SetText(element, "tag", e.Tag);
    SetText(element, "group_uuid", e.GroupUuid);
  }
  return out;
}

Result<model::DataException> ParseDataException(std::string_view text) {
  Json v = MORVIX_TRY(ParseObjectOrNull(text, "a data exception"));
  model::DataException e;
  if (v.is_null()) return e;
  SetText(v, "exception_type", e.ExceptionType);
  SetText(v, "message", e.Message);
  SetText(v, "severity", e.Severity);
  SetText(v, "path", e.Path);
  // As with the other ids, -1 here fails the parse, while a string value leaves DataObjectID at
  // its default.
  if (const Json* id = NumberMember(v, "data_object_id")) {
    e.DataObjectID = MORVIX_TRY(IdFromNumber(*id, "data_object_id"));
  }
  return e;
}

// The overloads differ only in the record type, which picks the matching model writer at compile
// time.
Result<std::string> RecordListJson(
    const std::vector<model::DocumentTaxonValidation>& records) {
  return ListJson(records, model::WriteDocumentTaxonValidation);
}

Result<std::string> RecordListJson(
    const std::vector<model::DocumentKnowledgeFeature>& records) {
  return ListJson(records, model::WriteDocumentKnowledgeFeature);
}

Result<std::string> RecordListJson(
    const std::vector<model::KnowledgeItem>& records) {
  return ListJson(records, model::WriteKnowledgeItem);
}

Result<std::string> RecordListJson(
    const std::vector<model::DataException>& records) {
  return ListJson(records, model::WriteDataException);
}

Result<std::string> RecordListJson(
    const std::vector<model::ContentException>& records) {
  // Content exceptions have two JSON forms: this one uses the model's writer,
  // OpenExceptionListJson uses WriteOpenException. Swapping them would change what the host
  // receives.
  return ListJson(records, model::WriteContentException);
}

}  // namespace morvix::capi

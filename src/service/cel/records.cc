/*
 * Converts between host data and CEL values: plain JSON in both directions, and records such as
 * data objects, documents and taxonomies into maps. Convert picks a method by the type held in the
 * Variable; the methods call one another for nested records and collect fields through Builder.
 * They share the converter's state: Enter and Leave bound the depth, entries_left_ is the budget,
 * FirstVisit is asked about the addresses of some records, and failed_ is set when a bound is
 * passed. They return a Value even then, so a result counts only after Convert has tested failed_.
 */
#include "service/cel/records.h"

#include "common/json_reader.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel {
namespace {

// Levels of nesting that Enter allows. Records, metadata and JSON containers inside one another
// count together.
constexpr int kMaxRecordDepth = 256;

Value Text(const std::string& s) { return Value::String(s); }

Value EmptyMap() { return Value::Map(MapValue::FromHost({})); }

Result<Value> JsonAt(const model::JsonValue& j, int depth) {
  using Type = model::JsonValue::value_t;
  // The top value has depth 0, so a value at the limit itself is still accepted. A deeper one is
  // an error, which MORVIX_TRY passes up through the enclosing calls.
  if (depth > kDefaultJsonMaxDepth) {
    return Fail("json: nesting depth exceeds " +
                std::to_string(kDefaultJsonMaxDepth));
  }
  switch (j.type()) {
    case Type::null:
    case Type::discarded:
      return Value::Null();
    case Type::boolean:
      return Value::Bool(j.get<bool>());
    case Type::number_integer:
      return Value::Int(j.get<int64_t>());
    case Type::number_unsigned: {
      // JSON parsing may store a non-negative number as unsigned, so values that fit become Int:
      // an unsigned 5 turns into Int 5, while 2^63 stays Uint.
      auto u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) {
        return Value::Int(static_cast<int64_t>(u));
      }
      return Value::Uint(u);
    }
    case Type::number_float:
      return Value::Double(j.get<double>());
    case Type::string:
      return Value::String(j.get<std::string>());
    case Type::binary: {
      const auto& bin = j.get_binary();
      return Value::Bytes(std::string(bin.begin(), bin.end()));
    }
    case Type::array: {
      std::vector<Value> items;
      items.reserve(j.size());
      for (const auto& e : j) items.push_back(MORVIX_TRY(JsonAt(e, depth + 1)));
      return Value::List(std::move(items));
    }
    case Type::object: {
      std::vector<MapValue::Entry> entries;
      entries.reserve(j.size());
      for (const auto& [k, v] : j.items()) {
        entries.push_back({Value::String(k), MORVIX_TRY(JsonAt(v, depth + 1))});
      }
      return Value::Map(MapValue::FromHost(std::move(entries)));
    }
  }
  return Value::Null();
}

}  // namespace

Result<Value> JsonToValue(const model::JsonValue& json) {
  return JsonAt(json, 0);
}

namespace {

model::JsonValue ValueToJsonAt(const Value& v, int depth) {
  // A value nested too deeply is cut to null here, whereas JsonAt reports an error.
  if (depth > kDefaultJsonMaxDepth) return nullptr;
  switch (v.kind()) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return v.bool_value();
    case Kind::kInt:
      return v.int_value();
    case Kind::kUint:
      // The difference between int and uint may be lost on a round trip: Uint 5 is written as an
      // unsigned number, which JsonAt reads back as Int 5.
      return v.uint_value();
    case Kind::kDouble:
      return v.double_value();
    case Kind::kString:
      return v.text();
    case Kind::kBytes: {
      const std::string& bytes = v.text();
      return model::JsonValue::binary(
          std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    case Kind::kList: {
      model::JsonValue out = model::JsonValue::array();
      for (const Value& item : v.items()) {
        out.push_back(ValueToJsonAt(item, depth + 1));
      }
      return out;
    }
    case Kind::kMap: {
      model::JsonValue out = model::JsonValue::object();
      for (const MapValue::Entry& e : v.map().entries()) {
        // JSON keys are strings, so other keys are written as text. If two keys give the same
        // text, the later entry replaces the earlier one.
        std::string key =
            e.key.kind() == Kind::kString ? e.key.text() : DefaultText(e.key);
        out[key] = ValueToJsonAt(e.value, depth + 1);
      }
      return out;
    }
    default:
      // Kinds without a case above, such as timestamps, are written as text.
      return DefaultText(v);
  }
}

}  // namespace

model::JsonValue ValueToJson(const Value& value) {
  return ValueToJsonAt(value, 0);
}

// Collects the entries of one host map, counting them against the budget.
class RecordConverter::Builder {
 public:
  explicit Builder(RecordConverter& c) : c_(c) {}

  void Add(std::string_view key, Value v) {
    // Counts the entry before storing it: with 3 left, the fourth Add fails. A nested value is
    // already built when it is passed in, so its own entries were counted first. Once failed_ is
    // set, for depth or for budget, entries are dropped.
    if (--c_.entries_left_ < 0) c_.failed_ = true;
    if (c_.failed_) return;
    entries_.push_back({Value::String(std::string(key)), std::move(v)});
  }
  // Leaves the key out when there is no value, so has() on the field is false. A string that is
  // present but empty is kept; AddNonEmpty drops that as well.
  void AddText(std::string_view key, const std::optional<std::string>& v) {
    if (v) Add(key, Text(*v));
  }
  void AddNonEmpty(std::string_view key, const std::string& v) {
    if (!v.empty()) Add(key, Text(v));
  }
  // Moves the entries out, so it is meant to be called once for a builder, after the last Add.
  Value Build() { return Value::Map(MapValue::FromHost(std::move(entries_))); }

 private:
  // Builders for nested maps refer to the same converter, so one budget covers the whole
  // conversion.
  RecordConverter& c_;
  std::vector<MapValue::Entry> entries_;
};

bool RecordConverter::Enter() {
  // A caller that gets false returns without Leave, which leaves depth_ raised. failed_ is set by
  // then, and further calls return false because of it.
  if (++depth_ > kMaxRecordDepth) failed_ = true;
  return !failed_;
}

Result<Value> RecordConverter::Convert(const Variable& v) {
  Value out = std::visit(
      [this](const auto& x) -> Value {
        using X = std::decay_t<decltype(x)>;
        // What a null pointer becomes depends on the type: a null data object, attribute, document
        // or family gives an empty map, while a null metadata pointer, helper or context gives
        // null. Metadata that exists without Data is an empty map too.
        if constexpr (std::is_same_v<X, std::monostate>) {
          return Value::Null();
        } else if constexpr (std::is_same_v<X, Value>) {
          // A ready Value passes through without being counted against the budget.
          return x;
        } else if constexpr (std::is_same_v<X, model::JsonValue>) {
          return Json(x);
        } else if constexpr (std::is_same_v<X, const model::DataObject*>) {
          return DataObjectMap(x);
        } else if constexpr (std::is_same_v<X, const model::DataAttribute*>) {
          return DataAttributeMap(x);
        } else if constexpr (std::is_same_v<X, model::Document*>) {
          return DocumentMap(x);
        } else if constexpr (std::is_same_v<X,
                                            const model::DocumentMetadata*>) {
          if (x == nullptr) return Value::Null();
          return x->Data ? MetadataMap(*x->Data) : EmptyMap();
        } else if constexpr (std::is_same_v<X, const model::DocumentFamily*>) {
          return FamilyMap(x);
        } else if constexpr (std::is_same_v<X,
                                            std::shared_ptr<ExternalHelper>>) {
          return x ? HelperValue(x) : Value::Null();
        } else {
          return x ? ContextMap(*x) : Value::Null();
        }
      },
      v);
  // Depth and budget failures surface here, as one error. The nulls and partial maps that the
  // methods returned after the failure are discarded.
  if (failed_) return Fail(kBudgetExceeded);
  return out;
}

Value RecordConverter::Json(const model::JsonValue& json) {
  using Type = model::JsonValue::value_t;
  // Containers are walked here rather than in JsonAt, so that they count against this converter's
  // depth and budget. Scalars go to JsonAt below and get the same number handling as in
  // JsonToValue.
  if (json.is_array() || json.is_object()) {
    if (!Enter()) return Value::Null();
    Value out;
    if (json.type() == Type::array) {
      std::vector<Value> items;
      items.reserve(json.size());
      for (const auto& e : json) {
        // List items use up the same budget as map entries. Breaking out stops a long array as
        // soon as the budget is gone.
        if (--entries_left_ < 0) failed_ = true;
        if (failed_) break;
        items.push_back(Json(e));
      }
      out = Value::List(std::move(items));
    } else {
      Builder b(*this);
      for (const auto& [k, v] : json.items()) b.Add(k, Json(v));
      out = b.Build();
    }
    Leave();
    return out;
  }
  auto scalar = JsonAt(json, 0);
  return scalar ? *scalar : Value::Null();
}

Value RecordConverter::JsonMap(const model::JsonMap& map) {
  if (!Enter()) return Value::Null();
  Builder b(*this);
  for (const auto& [k, v] : map) b.Add(k, Json(v));
  Leave();
  return b.Build();
}

Value RecordConverter::MetadataMap(const model::MetadataMap& map) {
  if (!Enter()) return Value::Null();
  Builder b(*this);
  for (const auto& [k, v] : map) b.Add(k, MetadataValue(v));
  Leave();
  return b.Build();
}

Value RecordConverter::MetadataValue(const model::MetadataValue& value) {
  // The value is either plain JSON or a source record, whose fields become a map. FirstVisit gets
  // the source's own pointer, so values that share a source are seen as the same record; where it
  // refuses, the value is null.
  if (!value.IsSource()) return Json(value.json());
  if (!FirstVisit(value.source().get())) return Value::Null();
  Builder b(*this);
  for (const auto& [k, v] : value.source()->JsonFields()) b.Add(k, Json(v));
  return b.Build();
}

Value RecordConverter::DataObjectMap(const model::DataObject* o) {
  // The null test comes before Enter, so this return needs no matching Leave.
  if (o == nullptr) return EmptyMap();
  if (!Enter()) return Value::Null();
  Builder b(*this);
  b.Add("id", Value::Uint(o->ID));
  if (o->Uuid) {
    b.Add("uuid", Text(*o->Uuid));
    // The same value as uuid, under a second key.
    b.Add("groupUuid", Text(*o->Uuid));
  }
  b.AddText("path", o->Path);
  if (o->ParentID) b.Add("parentId", Value::Uint(*o->ParentID));
  b.AddText("taxonomyRef", o->TaxonomyRef);
  if (o->ChangeSequence)
    b.Add("changeSequence", Value::Int(*o->ChangeSequence));
  if (o->CreatedOn) b.Add("createdOn", Value::Timestamp(*o->CreatedOn));
  if (o->UpdatedOn) b.Add("updatedOn", Value::Timestamp(*o->UpdatedOn));
  if (o->StoreID) b.Add("storeId", Value::Uint(*o->StoreID));
  b.AddText("storeRef", o->StoreRef);
  if (o->DocumentFamilyID) {
    b.Add("documentFamilyId", Value::Uint(*o->DocumentFamilyID));
  }
  b.AddText("documentFamilyRef", o->DocumentFamilyRef);
  if (o->Lineage) b.Add("lineage", Lineage(*o->Lineage));
  b.AddText("sourceOrdering", o->SourceOrdering);
  // An empty list is left out, so has(o.attributes) is false for an object without attributes, and
  // an expression should test that before reading the field. Children are treated in the same way.
  if (!o->Attributes.empty()) {
    std::vector<Value> attributes;
    for (const auto& a : o->Attributes) {
      attributes.push_back(DataAttributeMap(a.get()));
    }
    b.Add("attributes", Value::List(std::move(attributes)));
  }
  if (!o->Children.empty()) {
    std::vector<Value> children;
    for (const auto& c : o->Children)
      children.push_back(DataObjectMap(c.get()));
    b.Add("children", Value::List(std::move(children)));
  }
  // The parent is held weakly, and the lock keeps it alive for this block. Just its uuid and path
  // are copied: converting it in full could lead back to this object through its children. A
  // parent with neither field is left out.
  if (auto parent = o->Parent.lock();
      parent && (parent->Uuid || parent->Path)) {
    Builder p(*this);
    p.AddText("uuid", parent->Uuid);
    p.AddText("path", parent->Path);
    b.Add("parent", p.Build());
  }
  // The taxon is given without its children, unlike in TaxonomyMap, which asks for the whole tree.
  if (o->Taxon) b.Add("taxon", TaxonMap(*o->Taxon, false));
  Leave();
  return b.Build();
}

Value RecordConverter::TaxonMap(const model::Taxon& t, bool with_children) {
  if (!Enter()) return Value::Null();
  Builder b(*this);
  // Text is added here even when empty, and an unset MultiValue reads as false, so an expression
  // can read these fields without has().
  b.Add("id", Text(t.ID));
  b.Add("name", Text(t.Name));
  b.Add("externalName", Text(t.ExternalName));
  b.Add("label", Text(t.Label));
  b.Add("path", Text(t.Path));
  b.Add("taxonType", Text(t.TaxonType));
  b.Add("enabled", Value::Bool(t.Enabled));
  b.Add("group", Value::Bool(t.Group));
  b.Add("multiValue", Value::Bool(t.MultiValue.value_or(false)));
  if (with_children && !t.Children.empty()) {
    std::vector<Value> children;
    for (const model::Taxon& c : t.Children)
      children.push_back(TaxonMap(c, true));
    b.Add("children", Value::List(std::move(children)));
  }
  Leave();
  return b.Build();
}

Value RecordConverter::DataAttributeMap(const model::DataAttribute* a) {
  if (a == nullptr) return EmptyMap();
  if (!Enter()) return Value::Null();
  Builder b(*this);
  b.Add("id", Value::Uint(a->ID));
  b.Add("uuid", Text(a->Uuid));
  b.Add("changeSequence", Value::Int(a->ChangeSequence));
  // These are real timestamps that an expression can compare, whereas Exception gives empty maps
  // for its times.
  b.Add("createdOn", Value::Timestamp(a->CreatedOn));
  b.Add("updatedOn", Value::Timestamp(a->UpdatedOn));
  b.Add("dataObjectId", Value::Uint(a->DataObjectID));
  b.Add("truncated", Value::Bool(a->Truncated));
  b.AddText("tag", a->Tag);
  b.AddText("tagUuid", a->TagUuid);
  b.AddText("ownerUri", a->OwnerUri);
  b.AddText("value", a->Value);
  b.AddText("path", a->Path);
  b.AddText("stringValue", a->StringValue);
  b.AddText("typeAtCreation", a->TypeAtCreation);
  if (a->DateValue) b.Add("dateValue", Value::Timestamp(*a->DateValue));
  if (a->DecimalValue) b.Add("decimalValue", Value::Double(*a->DecimalValue));
  if (a->BooleanValue) b.Add("booleanValue", Value::Bool(*a->BooleanValue));
  if (a->Confidence) {
    b.Add("confidence", Value::Double(static_cast<double>(*a->Confidence)));
  }
  if (a->DataFeatures) b.Add("dataFeatures", JsonMap(*a->DataFeatures));
  if (!a->TagMetadata.empty()) {
    std::vector<Value> list;
    // Bound by reference, not copied, because TagMetadata passes the element's address to
    // FirstVisit, and a copy would have a different one.
    for (const auto& tm : a->TagMetadata) list.push_back(TagMetadata(tm));
    b.Add("tagMetadata", Value::List(std::move(list)));
  }
  if (!a->DataExceptions.empty()) {
    std::vector<Value> list;
    for (const auto& e : a->DataExceptions) list.push_back(Exception(e));
    b.Add("dataExceptions", Value::List(std::move(list)));
  }
  Leave();
  return b.Build();
}

Value RecordConverter::TagMetadata(const model::TagMetadata& tm) {
  // Tag metadata refers back to its object and attribute, which can lead here again through their
  // own lists, so FirstVisit is asked before those links are followed. It also comes before Enter:
  // a refused record returns without having raised depth_.
  if (!FirstVisit(&tm) || !Enter()) return Value::Null();
  Builder b(*this);
  if (tm.ID != 0) b.Add("id", Value::Uint(tm.ID));
  if (auto o = tm.DataObject.lock())
    b.Add("DataObject", DataObjectMap(o.get()));
  if (auto a = tm.DataAttribute.lock()) {
    b.Add("DataAttribute", DataAttributeMap(a.get()));
  }
  // Two cases stay apart for the reader: without Metadata the key is absent, and with Metadata
  // that FirstVisit refuses the key is present and null.
  if (tm.Metadata && FirstVisit(&*tm.Metadata)) {
    const model::ExtractedTagMetadata& m = *tm.Metadata;
    Builder mb(*this);
    if (!m.ScaledBoundingBox.empty()) {
      std::vector<Value> box;
      for (double d : m.ScaledBoundingBox) box.push_back(Value::Double(d));
      mb.Add("ScaledBoundingBox", Value::List(std::move(box)));
    }
    // Zero counts as not set, so the key is missing then.
    if (m.ParentIndex != 0) mb.Add("ParentIndex", Value::Int(m.ParentIndex));
    mb.AddNonEmpty("ParentSelector", m.ParentSelector);
    b.Add("metadata", mb.Build());
  } else if (tm.Metadata) {
    b.Add("metadata", Value::Null());
  }
  Leave();
  return b.Build();
}

Value RecordConverter::Exception(const model::DataException& e) {
  // Zero ids, empty strings and a false Open are left out, so has(e.open) is true just for an open
  // exception. The optional path is kept even when empty. Nothing here nests further records, so
  // there is no Enter.
  Builder b(*this);
  if (e.ID != 0) b.Add("id", Value::Uint(e.ID));
  b.AddNonEmpty("uuid", e.Uuid);
  b.AddNonEmpty("message", e.Message);
  b.AddNonEmpty("exceptionDetails", e.ExceptionDetails);
  b.AddNonEmpty("exceptionType", e.ExceptionType);
  b.AddNonEmpty("severity", e.Severity);
  b.AddText("path", e.Path);
  b.AddNonEmpty("closingComment", e.ClosingComment);
  if (e.Open) b.Add("open", Value::Bool(true));
  if (e.DataObjectID != 0) b.Add("dataObjectId", Value::Uint(e.DataObjectID));
  if (e.DataAttributeID) {
    b.Add("dataAttributeId", Value::Uint(*e.DataAttributeID));
  }
  // Times inside records read by field have no readable fields.
  if (!e.CreatedOn.IsZero()) b.Add("createdOn", EmptyMap());
  if (!e.UpdatedOn.IsZero()) b.Add("updatedOn", EmptyMap());
  return b.Build();
}

Value RecordConverter::Lineage(const model::DataLineage& l) {
  if (!FirstVisit(&l)) return Value::Null();
  Builder b(*this);
  // The keys are capitalised, unlike those of the object that holds the lineage: an expression
  // reads o.storeRef but o.lineage.StoreRef.
  b.AddNonEmpty("DocumentFamilyID", l.DocumentFamilyID);
  b.AddNonEmpty("StoreRef", l.StoreRef);
  b.AddNonEmpty("ContentObjectID", l.ContentObjectID);
  b.AddNonEmpty("ExecutionID", l.ExecutionID);
  return b.Build();
}

Value RecordConverter::TaxonomyMap(const model::Taxonomy& t) {
  if (!FirstVisit(&t) || !Enter()) return Value::Null();
  Builder b(*this);
  if (t.ID != 0) b.Add("ID", Value::Uint(t.ID));
  b.AddNonEmpty("Ref", t.Ref);
  b.AddNonEmpty("Name", t.Name);
  b.AddNonEmpty("Version", t.Version);
  b.AddNonEmpty("Type", t.Type);
  if (t.Enabled) b.Add("Enabled", Value::Bool(true));
  if (!t.CreatedOn.IsZero()) b.Add("CreatedOn", EmptyMap());
  if (!t.UpdatedOn.IsZero()) b.Add("UpdatedOn", EmptyMap());
  b.AddNonEmpty("Description", t.Description);
  if (!t.Taxons.empty()) {
    std::vector<Value> taxons;
    // Brings in the taxons with their descendants, one level of depth_ for each generation, so a
    // very deep taxonomy fails the conversion.
    for (const model::Taxon& x : t.Taxons) taxons.push_back(TaxonMap(x, true));
    b.Add("Taxons", Value::List(std::move(taxons)));
  }
  if (!t.Metadata.empty()) b.Add("Metadata", JsonMap(t.Metadata));
  Leave();
  return b.Build();
}

Value RecordConverter::DocumentMap(model::Document* d) {
  if (d == nullptr) return EmptyMap();
  Builder b(*this);
  b.Add("uuid", Text(d->GetUuid()));
  b.Add("version", Text(d->GetVersion()));
  // Kept in a local so that the reference into Data handed to MetadataMap stays valid while the
  // entries are read.
  model::DocumentMetadata metadata = d->GetMetadata();
  b.Add("metadata", metadata.Data ? MetadataMap(*metadata.Data) : EmptyMap());
  if (auto labels = d->GetLabels(); labels && !labels->empty()) {
    std::vector<Value> items;
    for (const std::string& l : *labels) items.push_back(Text(l));
    // Document labels are a list of plain strings, and the flag goes with that: no item of another
    // kind may be added to this list.
    b.Add("labels", Value::List(std::move(items), /*text_list=*/true));
  }
  return b.Build();
}

Value RecordConverter::FamilyMap(const model::DocumentFamily* f) {
  if (f == nullptr) return EmptyMap();
  Builder b(*this);
  b.Add("id", Text(f->ID));
  b.Add("path", Text(f->Path));
  b.Add("storeRef", Text(f->StoreRef));
  b.Add("created", Value::Timestamp(f->Created));
  if (!f->Labels.empty()) {
    std::vector<Value> labels;
    for (const model::DocumentLabel& l : f->Labels) {
      // A family's labels are maps with one key, not strings as in DocumentMap. An expression
      // tests l.label == "x" here, but l == "x" for a document.
      Builder lb(*this);
      lb.Add("label", Text(l.Label));
      labels.push_back(lb.Build());
    }
    b.Add("labels", Value::List(std::move(labels)));
  }
  // Both pointers must be set, so wherever assignment is present its user is too, and
  // has(f.assignment) is enough of a test before reading f.assignment.user.firstName.
  if (f->Assignment != nullptr && f->Assignment->User != nullptr) {
    const model::User& assigned = *f->Assignment->User;
    Builder user(*this);
    user.Add("firstName", Text(assigned.FirstName));
    user.Add("lastName", Text(assigned.LastName));
    Builder assignment(*this);
    // The maps are finished from the inside out, since Build hands over a complete value that
    // cannot be added to through its builder afterwards.
    assignment.Add("user", user.Build());
    b.Add("assignment", assignment.Build());
  }
  b.AddText("documentStatus", f->DocumentStatus);
  return b.Build();
}

Value RecordConverter::ContextMap(const model::ExternalDataContext& c) {
  if (!Enter()) return Value::Null();
  Builder b(*this);
  if (c.Taxonomy) b.Add("Taxonomy", TaxonomyMap(*c.Taxonomy));
  if (c.ParentDataObject) {
    b.Add("ParentDataObject", DataObjectMap(c.ParentDataObject.get()));
  }
  // An element that is JSON null is treated like a missing one, so has(c.Element) is false for
  // both. Empty Content and Data are left out as well.
  if (c.Element && !c.Element->is_null()) b.Add("Element", Json(*c.Element));
  b.AddNonEmpty("Content", c.Content);
  if (!c.Data.empty()) b.Add("Data", JsonMap(c.Data));
  Leave();
  return b.Build();
}

}  // namespace morvix::service::cel

#include "capi/note_json.h"

#include "capi/json_fields.h"
#include "common/json_writer.h"
#include "model/review_records.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;

void WriteNoteRecord(JsonWriter& w, const model::Note& n) {
  w.BeginObject();
  if (n.ID != 0) w.Key("id").Uint(n.ID);
  if (!n.Uuid.empty()) w.Key("uuid").String(n.Uuid);
  if (!n.Title.empty()) w.Key("title").String(n.Title);
  w.Key("content").String(n.Content);
  w.Key("noteType").String(n.NoteType);
  if (n.DataObjectID) w.Key("dataObjectId").Uint(*n.DataObjectID);
  if (n.DataAttributeID) w.Key("dataAttributeId").Uint(*n.DataAttributeID);
  if (!n.GroupUuid.empty()) w.Key("groupUuid").String(n.GroupUuid);
  if (n.ParentNoteID) w.Key("parentNoteId").Uint(*n.ParentNoteID);
  if (n.Properties && !n.Properties->empty()) {
    w.Key("properties").Value(Json(*n.Properties));
  }
  if (!n.CreatedOn.IsZero()) w.Key("createdOn").Timestamp(n.CreatedOn);
  if (!n.UpdatedOn.IsZero()) w.Key("updatedOn").Timestamp(n.UpdatedOn);
  w.EndObject();
}

// Keys in ascending order.
void WriteNoteObject(JsonWriter& w, const model::Note& n) {
  w.BeginObject();
  w.Key("content").String(n.Content);
  if (!n.CreatedOn.IsZero()) {
    w.Key("createdOn").String(FormatRfc3339Seconds(n.CreatedOn));
  }
  if (n.DataAttributeID) w.Key("dataAttributeId").Uint(*n.DataAttributeID);
  if (n.DataObjectID) w.Key("dataObjectId").Uint(*n.DataObjectID);
  w.Key("groupUuid").String(n.GroupUuid);
  w.Key("id").Uint(n.ID);
  w.Key("noteType").String(n.NoteType);
  if (n.ParentNoteID) w.Key("parentNoteId").Uint(*n.ParentNoteID);
  if (n.Properties && !n.Properties->empty()) {
    w.Key("properties").Value(Json(*n.Properties));
  }
  w.Key("title").String(n.Title);
  if (!n.UpdatedOn.IsZero()) {
    w.Key("updatedOn").String(FormatRfc3339Seconds(n.UpdatedOn));
  }
  w.Key("uuid").String(n.Uuid);
  w.EndObject();
}

template <typename Write>
Result<std::string> NoteList(const std::vector<model::Note>& notes,
                             Write write) {
  JsonWriter w;
  w.BeginArray();
  for (const model::Note& note : notes) write(w, note);
  w.EndArray();
  return std::move(w).Finish();
}

}  // namespace

Result<model::Note> ParseNoteJson(const char* json) {
  Json value = MORVIX_TRY(ParseHostJson(json));
  JsonFields f = MORVIX_TRY(JsonFields::Of(value, "a note"));
  model::Note n;
  MORVIX_TRY(f.Uint("id", n.ID));
  MORVIX_TRY(f.Text("uuid", n.Uuid));
  MORVIX_TRY(f.Text("title", n.Title));
  MORVIX_TRY(f.Text("content", n.Content));
  MORVIX_TRY(f.Text("noteType", n.NoteType));
  MORVIX_TRY(f.Uint("dataObjectId", n.DataObjectID));
  MORVIX_TRY(f.Uint("dataAttributeId", n.DataAttributeID));
  MORVIX_TRY(f.Text("groupUuid", n.GroupUuid));
  MORVIX_TRY(f.Uint("parentNoteId", n.ParentNoteID));
  MORVIX_TRY(f.Map("properties", n.Properties));
  MORVIX_TRY(f.Timestamp("createdOn", n.CreatedOn));
  MORVIX_TRY(f.Timestamp("updatedOn", n.UpdatedOn));
  return n;
}

Result<std::string> NoteRecordsJson(const std::vector<model::Note>& notes) {
  return NoteList(notes, WriteNoteRecord);
}

Result<std::string> NoteObjectsJson(const std::vector<model::Note>& notes) {
  return NoteList(notes, WriteNoteObject);
}

Result<std::string> NoteObjectJson(const model::Note& note) {
  JsonWriter w;
  WriteNoteObject(w, note);
  return std::move(w).Finish();
}

}  // namespace morvix::capi

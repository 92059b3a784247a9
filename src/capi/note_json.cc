/*
 * Converts notes to JSON in two forms and reads one of them back. A single key table drives both
 * the record writer and the parser, so renaming a key there changes what is accepted as well as
 * what is written. The object writer does not use the table but spells out its keys by hand, so a
 * new field has to be added in both places to appear in both forms. The list functions hand one of
 * the two writers to JsonArrayText, while the single-note function runs the object writer on its
 * own JsonWriter.
 */
#include "capi/note_json.h"

#include <tuple>

#include "common/json_fields.h"
#include "common/json_keys.h"
#include "common/json_writer.h"
#include "model/review_records.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;
using model::Note;

// The note record: its keys in field order, empty fields left out (content
// and note type always written).
constexpr auto kNoteRecordKeys = std::tuple{
    JsonKey{"id", &Note::ID, kOmitEmpty},
    JsonKey{"uuid", &Note::Uuid, kOmitEmpty},
    JsonKey{"title", &Note::Title, kOmitEmpty},
    JsonKey{"content", &Note::Content},
    JsonKey{"noteType", &Note::NoteType},
    JsonKey{"dataObjectId", &Note::DataObjectID, kOmitEmpty},
    JsonKey{"dataAttributeId", &Note::DataAttributeID, kOmitEmpty},
    JsonKey{"groupUuid", &Note::GroupUuid, kOmitEmpty},
    JsonKey{"parentNoteId", &Note::ParentNoteID, kOmitEmpty},
    JsonKey{"properties", &Note::Properties, kOmitEmpty},
    JsonKey{"createdOn", &Note::CreatedOn, kOmitEmpty},
    JsonKey{"updatedOn", &Note::UpdatedOn, kOmitEmpty},
};

void WriteNoteRecord(JsonWriter& w, const Note& n) {
  WriteJsonRecord(w, n, kNoteRecordKeys);
}

// Keys in ascending order.
void WriteNoteObject(JsonWriter& w, const model::Note& n) {
  w.BeginObject();
  w.Key("content").String(n.Content);
  // A zero time means the field is unset and its key is dropped.
  if (!n.CreatedOn.IsZero()) {
    w.Key("createdOn").String(FormatRfc3339Seconds(n.CreatedOn));
  }
  // The test is for presence, not value: an attribute ID that is set to 0 is still written as 0.
  if (n.DataAttributeID) w.Key("dataAttributeId").Uint(*n.DataAttributeID);
  if (n.DataObjectID) w.Key("dataObjectId").Uint(*n.DataObjectID);
  w.Key("groupUuid").String(n.GroupUuid);
  w.Key("id").Uint(n.ID);
  w.Key("noteType").String(n.NoteType);
  if (n.ParentNoteID) w.Key("parentNoteId").Uint(*n.ParentNoteID);
  // Absent properties and an empty map look the same to the reader, as neither writes the key.
  if (n.Properties && !n.Properties->empty()) {
    w.Key("properties").Map(*n.Properties);
  }
  w.Key("title").String(n.Title);
  if (!n.UpdatedOn.IsZero()) {
    w.Key("updatedOn").String(FormatRfc3339Seconds(n.UpdatedOn));
  }
  w.Key("uuid").String(n.Uuid);
  w.EndObject();
}

}  // namespace

Result<model::Note> ParseNoteJson(const char* json) {
  Json value = MORVIX_TRY(ParseJsonText(json));
  JsonFieldReader f =
      MORVIX_TRY(JsonFieldReader::Of(value, "a note", kHostWording));
  // Starts from a default note, which ReadJsonKeys then fills through the same table the record
  // writer uses.
  model::Note n;
  MORVIX_TRY(ReadJsonKeys(f, n, kNoteRecordKeys));
  return n;
}

Result<std::string> NoteRecordsJson(const std::vector<model::Note>& notes) {
  return JsonArrayText(notes, WriteNoteRecord);
}

Result<std::string> NoteObjectsJson(const std::vector<model::Note>& notes) {
  return JsonArrayText(notes, WriteNoteObject);
}

Result<std::string> NoteObjectJson(const model::Note& note) {
  JsonWriter w;
  WriteNoteObject(w, note);
  return std::move(w).Finish();
}

}  // namespace morvix::capi

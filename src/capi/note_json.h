// Notes as the note exports read and write them: the note record (its keys
// in field order, empty fields left out) and the note object (keys in
// ascending order, times without fractions of a second).
#ifndef MORVIX_CAPI_NOTE_JSON_H_
#define MORVIX_CAPI_NOTE_JSON_H_

#include <string>
#include <vector>

#include "common/error.h"
#include "model/stored_records.h"

namespace morvix::model {
}  // namespace morvix::model

namespace morvix::capi {

// A note record from its JSON object.
Result<model::Note> ParseNoteJson(const char* json);
// A JSON list of note records.
Result<std::string> NoteRecordsJson(const std::vector<model::Note>& notes);
// A JSON list of note objects.
Result<std::string> NoteObjectsJson(const std::vector<model::Note>& notes);
// One note object.
Result<std::string> NoteObjectJson(const model::Note& note);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_NOTE_JSON_H_

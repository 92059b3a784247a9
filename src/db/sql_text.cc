/*
 * Reads only the opening keywords of a stored CREATE statement, enough to vet its kind and find
 * where the object name starts. ReadHead steps over the keywords with TakeWord and leaves a byte
 * position at the name; one caller keeps just the outcome, the other splits the text there to
 * insert a schema. Identifier quoting stands apart from this path.
 */
#include "db/sql_text.h"

#include <cctype>

namespace morvix::db {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

void SkipSpace(std::string_view sql, size_t& pos) {
  while (pos < sql.size() && IsSpace(sql[pos])) ++pos;
}

// Consumes `word` (any letter case) when it stands next in `sql` as a whole
// word.
bool TakeWord(std::string_view sql, size_t& pos, std::string_view word) {
  // Works on a copy, so a failed match leaves `pos` where it was and an optional word can simply
  // be tried. `word` must be in upper case, since only the SQL side is folded.
  size_t p = pos;
  SkipSpace(sql, p);
  if (sql.size() - p < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(sql[p + i])) != word[i]) {
      return false;
    }
  }
  size_t end = p + word.size();
  if (end < sql.size()) {
    unsigned char next = static_cast<unsigned char>(sql[end]);
    if (std::isalnum(next) || next == '_' || next >= 0x80) return false;
  }
  pos = end;
  return true;
}

// Reads the keywords up to the object name; `pos` ends at the name.
Status ReadHead(std::string_view sql, std::string_view kind, size_t& pos) {
  pos = 0;
  bool ok = TakeWord(sql, pos, "CREATE");
  if (ok && kind == "INDEX") (void)TakeWord(sql, pos, "UNIQUE");
  ok = ok && TakeWord(sql, pos, kind);
  if (!ok) {
    return Fail(Errorf("refusing stored definition that is not a CREATE {}",
                       kind));
  }
  // The three words count only as a full run: in CREATE TABLE if(a), `p` moves past "if" but `pos`
  // does not, so "if" stays the name.
  size_t p = pos;
  if (TakeWord(sql, p, "IF") && TakeWord(sql, p, "NOT") &&
      TakeWord(sql, p, "EXISTS")) {
    pos = p;
  }
  SkipSpace(sql, pos);
  if (pos >= sql.size()) return Fail(Error("stored definition has no name"));
  return {};
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Status CheckStoredDefinition(std::string_view sql, std::string_view kind) {
  size_t pos = 0;
  return ReadHead(sql, kind, pos);
}

Result<std::string> QualifyDefinition(std::string_view sql,
                                      std::string_view kind,
                                      std::string_view schema) {
  size_t pos = 0;
  MORVIX_TRY(ReadHead(sql, kind, pos));
  // In CREATE TABLE t(a) the name starts at offset 13. `schema` is inserted as given, without
  // quoting.
  std::string out(sql.substr(0, pos));
  out += schema;
  out += '.';
  out += sql.substr(pos);
  return out;
}

}  // namespace morvix::db

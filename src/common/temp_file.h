// Temporary files in the system's temporary directory, created safely
// (O_EXCL, mode 0600) under an unpredictable name.
#ifndef MORVIX_COMMON_TEMP_FILE_H_
#define MORVIX_COMMON_TEMP_FILE_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace morvix {

// $TMPDIR when set and not empty, else "/tmp".
std::string TempDir();

// Creates a new empty file "<dir>/<prefix>XXXXXX<suffix>" (the X's replaced
// by random characters) and returns its path. `dir` empty means TempDir().
// A prefix or suffix holding '/' fails.
Result<std::string> CreateTempFile(std::string_view prefix,
                                   std::string_view suffix,
                                   std::string_view dir = {});

// Removes a file when it goes out of scope, unless released first, with the
// "-journal", "-wal" and "-shm" files of a database there; for the failure
// paths of code that creates temporary files. Give it the path by
// moving (a copy made on the way may fail for lack of memory and leave the
// file behind), and use path() from then on.
class TempFileRemover {
 public:
  explicit TempFileRemover(std::string&& path) : path_(std::move(path)) {}
  ~TempFileRemover();
  TempFileRemover(const TempFileRemover&) = delete;
  TempFileRemover& operator=(const TempFileRemover&) = delete;

  // Keeps the file; returns its path (path() is empty afterwards).
  std::string Release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool released_ = false;
};

}  // namespace morvix

#endif  // MORVIX_COMMON_TEMP_FILE_H_

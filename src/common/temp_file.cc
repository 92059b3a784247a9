#include "common/temp_file.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace morvix {

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
  return "/tmp";
}

Result<std::string> CreateTempFile(std::string_view prefix,
                                   std::string_view suffix,
                                   std::string_view dir) {
  if (prefix.find('/') != std::string_view::npos ||
      suffix.find('/') != std::string_view::npos) {
    return Fail(
        Errorf("pattern contains path separator: \"{}*{}\"", prefix, suffix));
  }
  std::string path = dir.empty() ? TempDir() : std::string(dir);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(prefix);
  path.append("XXXXXX");
  path.append(suffix);
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600. It fills in the
  // X's of the path in place: once the file exists, nothing is left that
  // needs memory, so nothing can fail and leave it behind.
  const int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    const int err = errno;
    return Fail(Errorf("failed to create temporary file {}: {}", path,
                       std::generic_category().message(err)));
  }
  close(fd);
  return path;
}

TempFileRemover::~TempFileRemover() {
  if (released_ || path_.empty()) return;
  std::remove(path_.c_str());
  // The journal or log a failed write left beside it (a full disk can keep
  // SQLite from removing its journal): named without allocating.
  char sidecar[PATH_MAX + 16];
  if (path_.size() >= PATH_MAX) return;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::snprintf(sidecar, sizeof sidecar, "%s%s", path_.c_str(), suffix);
    std::remove(sidecar);
  }
}

std::string TempFileRemover::Release() {
  released_ = true;
  return std::move(path_);
}

}  // namespace morvix

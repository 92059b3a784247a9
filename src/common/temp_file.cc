#include "common/temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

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
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    const int err = errno;
    return Fail(Errorf("failed to create temporary file {}: {}", path,
                       std::generic_category().message(err)));
  }
  close(fd);
  return std::string(buf.data());
}

TempFileRemover::~TempFileRemover() {
  if (!released_ && !path_.empty()) std::remove(path_.c_str());
}

std::string TempFileRemover::Release() {
  released_ = true;
  return path_;
}

}  // namespace morvix

/*
 * Wraps POSIX file calls so that a failure comes back as an Error naming the operation, the path
 * and the reason. Functions that open a file keep the descriptor in a local Fd, so early returns
 * close it too. The error is built before that Fd is destroyed, so its close cannot disturb the
 * errno being reported. Writing and flushing are separate steps: WriteAll does not sync, so a
 * caller that needs durability calls SyncFile afterwards, and SyncDirectory for the directory
 * entry.
 */
#include "common/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/temp_file.h"

namespace morvix::fileops {
namespace {

// Lowers a leading ASCII capital so the reason reads on after the colon: "No such file or
// directory" becomes "no such file or directory".
std::string Reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Sole owner of a descriptor; a negative one marks a failed open or an already closed file.
// Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; the close result is ignored like the callers expect.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Without this the destructor would close the number again, by then perhaps reused for another
    // file.
    fd_ = -1;
  }

 private:
  int fd_;
};

// write may accept fewer bytes than asked, so the loop advances by what was taken: of 10 bytes
// with 4 written, the next call offers the remaining 6.
Status WriteFd(int fd, const uint8_t* data, size_t size,
               const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("write", path, errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Error SystemError(std::string_view op, std::string_view path, int err) {
  return Errorf("{} {}: {}", op, path, Reason(err));
}

Result<struct stat> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Fail(SystemError("stat", path, errno));
  }
  return st;
}

Result<std::string> ReadRegularFilePrefix(const std::string& path,
                                          size_t size) {
  auto not_regular = [&] {
    return Fail(Errorf("not a regular file: {}", path));
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Fail(SystemError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return not_regular();
  // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  Fd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return Fail(SystemError("open", path, errno));
  // The name may have been given to something else since the stat.
  if (::fstat(in.get(), &st) != 0)
    return Fail(SystemError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return not_regular();
  std::string prefix(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(in.get(), prefix.data() + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Drops the unread tail: with size 8 and a 5-byte file, the string ends up 5 long.
  prefix.resize(got);
  return prefix;
}

Status WriteAll(const std::string& path, std::span<const uint8_t> bytes) {
  // There is no O_CREAT, so a missing file is an error here.
  Fd out(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (out.get() < 0) return Fail(SystemError("open", path, errno));
  // Truncating only a file that holds something keeps ext4 from flushing a
  // new file at close.
  struct stat st {};
  if (::fstat(out.get(), &st) != 0)
    return Fail(SystemError("stat", path, errno));
  if (st.st_size > 0 && ::ftruncate(out.get(), 0) != 0) {
    return Fail(SystemError("truncate", path, errno));
  }
  MORVIX_TRY(WriteFd(out.get(), bytes.data(), bytes.size(), path));
  out.Close();
  return {};
}

Result<std::vector<uint8_t>> ReadAll(const std::string& path) {
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail(SystemError("open", path, errno));
  std::vector<uint8_t> bytes;
  struct stat st {};
  // The size is only a hint for reserving; the loop below reads to the end whatever fstat says.
  if (::fstat(in.get(), &st) == 0 && st.st_size > 0) {
    bytes.reserve(static_cast<size_t>(st.st_size));
  }
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("read", path, errno));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

Status SyncFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return Fail(SystemError("open", path, errno));
  if (::fsync(fd.get()) != 0) return Fail(SystemError("sync", path, errno));
  return {};
}

void SyncDirectory(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

Status MakeDirectories(const std::string& dir) {
  if (dir.empty()) return {};
  std::string partial;
  size_t pos = 0;
  while (pos <= dir.size()) {
    // Each pass takes a longer prefix: "/a/b" gives "", which is skipped, then "/a", then "/a/b".
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    partial = dir.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(SystemError("mkdir", partial, errno));
    }
  }
  // EEXIST was accepted above even when the existing name is not a directory, so the final path is
  // checked here.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return Fail(SystemError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(SystemError("mkdir", dir, ENOTDIR));
  return {};
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A trailing slash leaves an empty name: "a/b/" gives "".
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RemoveQuietly(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// stat follows symbolic links, so a link and its target count as the same file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace morvix::fileops

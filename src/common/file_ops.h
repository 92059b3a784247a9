// File-system steps of the document lifecycle, with errors in the
// "<op> <path>: <reason>" form.
#ifndef MORVIX_COMMON_FILE_OPS_H_
#define MORVIX_COMMON_FILE_OPS_H_

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace morvix::fileops {

// The error of a failed system call: "<op> <path>: <reason>".
Error SystemError(std::string_view op, std::string_view path, int err);

Result<struct stat> Stat(const std::string& path);
// Up to `size` bytes from the start of the file at `path`, which must be a
// regular file: "not a regular file: <path>" otherwise. Never blocks on a
// FIFO or a device: the kind is checked before and after a non-blocking
// open.
Result<std::string> ReadRegularFilePrefix(const std::string& path, size_t size);
// Writes every byte to the (existing, empty) file at `path`.
Status WriteAll(const std::string& path, std::span<const uint8_t> bytes);
Result<std::vector<uint8_t>> ReadAll(const std::string& path);
// Flushes the file's contents to the storage device.
Status SyncFile(const std::string& path);
// Flushes the directory entry of files created or renamed in `dir`.
void SyncDirectory(const std::string& dir);
// Creates `dir` and every missing parent with mode 0755.
Status MakeDirectories(const std::string& dir);
// The directory part of `path` ("." when it has none).
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// Removes a file, ignoring failures.
void RemoveQuietly(const std::string& path);
// True when both paths exist and name the same file (device and inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace morvix::fileops

#endif  // MORVIX_COMMON_FILE_OPS_H_

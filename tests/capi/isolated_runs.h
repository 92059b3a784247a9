// Cases run one after another in a child process, so that a case that stops
// its process (a broken rule aborts, a crash) fails under its own name while
// the cases after it go on, in a new child. The parent only reads what the
// children report; the cases use nothing of the test framework.
#ifndef MORVIX_TESTS_CAPI_ISOLATED_RUNS_H_
#define MORVIX_TESTS_CAPI_ISOLATED_RUNS_H_

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace host {

// A case: what it found wrong, nothing when it passed.
using IsolatedCase = std::function<std::vector<std::string>()>;

namespace isolated_internal {

// Writes one report "<kind><case> <text>\0" to the parent.
inline void Report(int fd, char kind, size_t index, const std::string& text) {
  std::string record = kind + std::to_string(index) + " " + text;
  record.push_back('\0');
  const char* p = record.data();
  size_t left = record.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// What the stopped case wrote to standard error: the broken rule when one
// was named, else its last lines.
inline std::string ErrorOutput(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line.substr(0, 400));
  }
  std::string out;
  for (const std::string& line : lines) {
    if (line.find("rule broken") != std::string::npos) out += "\n  " + line;
  }
  if (!out.empty()) return out;
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size();
       ++i) {
    out += "\n  " + lines[i];
  }
  return out;
}

inline std::string Ending(int status) {
  if (WIFSIGNALED(status)) {
    return "stopped by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace isolated_internal

// Runs the cases in order; per case, what it found wrong or how it stopped
// its process. `error_path` is a file for the children's standard error.
inline std::vector<std::vector<std::string>> RunIsolated(
    const std::vector<IsolatedCase>& cases, const std::string& error_path) {
  using isolated_internal::Report;
  std::vector<std::vector<std::string>> found(cases.size());
  size_t next = 0;
  while (next < cases.size()) {
    int fds[2];
    if (pipe(fds) != 0) {
      found[next].push_back("pipe failed");
      return found;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
      found[next].push_back("fork failed");
      return found;
    }
    if (pid == 0) {
      close(fds[0]);
      const int err = open(error_path.c_str(), O_WRONLY | O_CREAT, 0600);
      if (err >= 0) {
        dup2(err, 2);
        close(err);
      }
      for (size_t k = next; k < cases.size(); ++k) {
        // Standard error holds only the running case's output.
        if (ftruncate(2, 0) == 0) lseek(2, 0, SEEK_SET);
        Report(fds[1], 'B', k, "");
        for (const std::string& wrong : cases[k]())
          Report(fds[1], 'F', k, wrong);
        Report(fds[1], 'E', k, "");
      }
      _exit(0);
    }
    close(fds[1]);
    std::string data;
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t running = kNone;
    size_t done = next;
    for (size_t at = 0; at < data.size();) {
      const size_t end = data.find('\0', at);
      if (end == std::string::npos) break;
      const std::string record = data.substr(at, end - at);
      at = end + 1;
      const size_t space = record.find(' ');
      const size_t k = std::stoul(record.substr(1, space - 1));
      const std::string text = record.substr(space + 1);
      if (record[0] == 'B') running = k;
      if (record[0] == 'F') found[k].push_back(text);
      if (record[0] == 'E') {
        running = kNone;
        done = k + 1;
      }
    }
    if (running != kNone) {
      found[running].push_back("the process " +
                               isolated_internal::Ending(status) +
                               isolated_internal::ErrorOutput(error_path));
      next = running + 1;
    } else if (done < cases.size()) {
      found[done].push_back("the process " + isolated_internal::Ending(status) +
                            " before the case began");
      next = done + 1;
    } else {
      next = cases.size();
    }
  }
  return found;
}

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_ISOLATED_RUNS_H_

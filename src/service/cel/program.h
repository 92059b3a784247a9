// Compiled CEL programs: an expression text parsed, checked against an
// environment and planned into a tree of evaluation steps, evaluated any
// number of times (from any thread) against variables given by name.
#ifndef MORVIX_SERVICE_CEL_PROGRAM_H_
#define MORVIX_SERVICE_CEL_PROGRAM_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "service/cel/env.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

// Variables of one evaluation, by name.
using Activation = std::map<std::string, Value, std::less<>>;

// One step of a planned program.
class Node {
 public:
  virtual ~Node() = default;
  virtual Value Eval(EvalState& ctx) const = 0;
};
using NodePtr = std::unique_ptr<const Node>;

// Values of one evaluation step, built in place: up to N without touching
// the heap.
template <size_t N>
class ValueBuffer {
 public:
  explicit ValueBuffer(size_t n) : n_(n) {
    data_ = n <= N ? reinterpret_cast<Value*>(inline_)
                   : static_cast<Value*>(::operator new(n * sizeof(Value)));
    std::uninitialized_default_construct_n(data_, n);
  }
  ~ValueBuffer() {
    std::destroy_n(data_, n_);
    if (n_ > N) ::operator delete(data_);
  }
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;

  Value* data() { return data_; }

 private:
  alignas(Value) unsigned char inline_[N * sizeof(Value)];
  Value* data_;
  size_t n_;
};

class Program {
 public:
  Program(NodePtr root, std::vector<std::string> globals, int locals)
      : root_(std::move(root)), globals_(std::move(globals)), locals_(locals) {}

  // The value of the expression. Fails with the evaluation's error, such as
  // "no such attribute(s): x" for a variable the program reads that `vars`
  // lacks, "no such key: k", "divide by zero", or "evaluation budget
  // exceeded".
  Result<Value> Evaluate(const Activation& vars,
                         const EvalLimits& limits = {}) const;

  // The variable names the program may read.
  const std::vector<std::string>& variables() const { return globals_; }

 private:
  NodePtr root_;
  std::vector<std::string> globals_;
  int locals_;
};

struct CompileOptions {
  // Check names and overloads before evaluation; unchecked, an unknown name
  // or function fails only when evaluation reaches it.
  bool check = true;
  bool macros = true;
};

// Parses, checks and plans `text`. On failure the error's text is the list of
// issues as FormatIssues writes them.
Result<std::shared_ptr<const Program>> Compile(
    const Environment& env, std::string_view text,
    const CompileOptions& options = {});

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_PROGRAM_H_

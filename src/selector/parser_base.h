// The machinery under the selector parser's rules: the token buffer, the
// stack of what may follow each rule in progress, the error strategy
// (reporting, single-token deletion and insertion, resynchronising) and
// speculative recognition for decisions that look far ahead.
#ifndef MORVIX_SELECTOR_PARSER_BASE_H_
#define MORVIX_SELECTOR_PARSER_BASE_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "selector/lexer.h"
#include "selector/token.h"

namespace morvix::selector::internal {

// What may come after a rule invocation (or a token) within its rule, and
// whether the rule may end there instead.
struct Follow {
  TokenSet set = 0;
  bool eps = false;
};

// The places where the parser can meet an error; recovery remembers them so
// that it always advances.
enum class ErrorPoint {
  kExprStart,
  kStepStart,
  kAxis,
  kNameTest,
  kQName,
  kFilterStart,
  kCallStart,
  kArgsStart,
  kGroupClose,
  kPredicateClose,
  kArgsClose,
  kAxisSep,
  kToken,
};

class ParserBase {
 protected:
  ParserBase(std::string_view text, SyntaxErrorListener* listener);

  // ---- tokens ----
  const Token& LT(size_t k);  // k >= 1
  int LA(size_t k) { return LT(k).type; }
  const Token& At(size_t index);
  size_t Index() const { return p_; }
  void Consume();

  // ---- rule frames ----
  class FrameGuard {
   public:
    FrameGuard(ParserBase* p, Follow f) : p_(p) { p_->frames_.push_back(f); }
    ~FrameGuard() { p_->frames_.pop_back(); }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

   private:
    ParserBase* p_;
  };

  // ---- error strategy ----
  // True when the rule in progress must stop at once: the nesting limit was
  // passed, or a speculation failed.
  bool Stop() const { return aborted_ || trial_failed_; }
  bool Speculating() const { return trial_depth_ > 0; }
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

  // At the start of a choice: true when LA(1) can start it (or after
  // dropping one extraneous token); otherwise reports, recovers and returns
  // false.
  bool Sync(ErrorPoint point, TokenSet first);
  // Matches one token, repairing a single extraneous or missing token.
  // Returns false (after reporting and recovering) when it cannot.
  bool Match(int type, ErrorPoint point, Follow after);
  // Consumes a token that a decision has already seen.
  void MatchSeen();
  // No alternative fits the tokens from `start` through `offending`.
  void NoViable(size_t start, size_t offending, ErrorPoint point);
  // After the complete expression: reports the first token left unread as
  // extraneous input (white space at the end is no token).
  void ExpectEnd();

  // ---- speculation ----
  struct TrialResult {
    bool ok = false;
    size_t end = 0;   // index after the recognised text
    size_t fail = 0;  // index of the token at which recognition failed
  };
  class Speculation {
   public:
    explicit Speculation(ParserBase* p);
    ~Speculation();
    Speculation(const Speculation&) = delete;
    Speculation& operator=(const Speculation&) = delete;
    // The outcome of the recognition run since construction.
    TrialResult Result() const;

   private:
    ParserBase* p_;
    size_t start_;
    bool outer_failed_;
    size_t outer_fail_;
  };

 private:
  void Fetch(size_t index);
  void TrialFail(size_t index);
  void ReportAt(const Token& t, std::string message);
  void Recover(ErrorPoint point);
  TokenSet Expected(Follow after) const;
  TokenSet RecoverySet() const;
  std::string TextBetween(size_t start, size_t stop);

  Lexer lexer_;
  SyntaxErrorListener* listener_;
  std::vector<Token> tokens_;
  bool eof_fetched_ = false;
  size_t p_ = 0;

  std::vector<Follow> frames_;
  bool error_mode_ = false;
  long last_error_index_ = -1;
  std::set<ErrorPoint> last_error_points_;
  bool aborted_ = false;

  int trial_depth_ = 0;
  bool trial_failed_ = false;
  size_t trial_fail_ = 0;
};

}  // namespace morvix::selector::internal

#endif  // MORVIX_SELECTOR_PARSER_BASE_H_

/*
 * Buffers tokens from the lexer and carries out matching, error repair and trial runs for the
 * grammar rules. Rules look ahead with LA and At, and move on through Consume. Sync, Match and
 * NoViable report at most one error until MatchSeen ends error mode, and the frames pushed by the
 * rules tell them which tokens could follow and where recovery may stop. During a Speculation the
 * same calls neither report nor repair; they record the first failure, and the guard rewinds the
 * position at its end.
 */
#include "selector/parser_base.h"

namespace morvix::selector::internal {

ParserBase::ParserBase(std::string_view text, SyntaxErrorListener* listener)
    : lexer_(text, listener), listener_(listener) {
  // At falls back on the last token, so the buffer must not be empty.
  Fetch(0);
}

void ParserBase::Fetch(size_t index) {
  while (tokens_.size() <= index && !eof_fetched_) {
    tokens_.push_back(lexer_.NextToken());
    eof_fetched_ = tokens_.back().type == kEof;
  }
}

// An index past the end gives the kEof token. The reference points into tokens_, so a later fetch
// can invalidate it; copy what is needed before moving on.
const Token& ParserBase::At(size_t index) {
  Fetch(index);
  return tokens_[index < tokens_.size() ? index : tokens_.size() - 1];
}

const Token& ParserBase::LT(size_t k) { return At(p_ + k - 1); }

void ParserBase::Consume() {
  // The end token is not consumed, so the position stays on a real token.
  if (LA(1) == kEof) return;
  ++p_;
  // The token after the consumed one is read at once, as the lexer's
  // messages must come in this order.
  Fetch(p_);
}

void ParserBase::ReportAt(const Token& t, std::string message) {
  listener_->SyntaxError(t.line, t.column, message);
}

TokenSet ParserBase::Expected(Follow after) const {
  TokenSet set = after.set;
  bool eps = after.eps;
  // Goes from the innermost frame outwards for as long as the rule may end there. With after {"[",
  // true} and an innermost frame {")", false} the result is "[" and ")", and outer frames do not
  // count.
  for (auto it = frames_.rbegin(); eps && it != frames_.rend(); ++it) {
    set |= it->set;
    eps = it->eps;
  }
  if (eps) set |= Bit(kEof);
  return set;
}

TokenSet ParserBase::RecoverySet() const {
  TokenSet set = 0;
  // Unlike Expected, this ignores eps: skipping may stop at a token that some outer rule is
  // waiting for.
  for (const Follow& f : frames_) set |= f.set;
  return set;
}

void ParserBase::Recover(ErrorPoint point) {
  // A second error of the same kind at the same token means that recovery made no progress, so one
  // token is dropped to keep callers from looping.
  if (last_error_index_ == static_cast<long>(p_) &&
      last_error_points_.contains(point)) {
    Consume();
  }
  last_error_index_ = static_cast<long>(p_);
  last_error_points_.insert(point);
  const TokenSet stop = RecoverySet();
  while (LA(1) != kEof && !Contains(stop, LA(1))) Consume();
}

void ParserBase::TrialFail(size_t index) {
  // The first failure is kept, as later ones may only follow from it.
  if (!trial_failed_) {
    trial_failed_ = true;
    trial_fail_ = index;
  }
}

bool ParserBase::Sync(ErrorPoint point, TokenSet first) {
  if (Speculating()) {
    if (Contains(first, LA(1))) return true;
    TrialFail(p_);
    return false;
  }
  // In error mode this returns true without looking at the token, so callers must still handle an
  // LA(1) that is not in first.
  if (error_mode_ || Contains(first, LA(1))) return true;
  if (Contains(first, LA(2))) {
    error_mode_ = true;
    ReportAt(LT(1), "extraneous input " + QuoteForMessage(LT(1).text) +
                        " expecting " + TokenSetText(first));
    Consume();
    // The repair is complete, so the next error is reported again.
    MatchSeen();
    return true;
  }
  error_mode_ = true;
  ReportAt(LT(1), "mismatched input " + QuoteForMessage(LT(1).text) +
                      " expecting " + TokenSetText(first));
  Recover(point);
  return false;
}

void ParserBase::MatchSeen() {
  // The error state belongs to the real parse, and a trial must leave it as it was.
  if (!Speculating()) {
    error_mode_ = false;
    last_error_index_ = -1;
    last_error_points_.clear();
  }
}

bool ParserBase::Match(int type, ErrorPoint point, Follow after) {
  if (LA(1) == type) {
    MatchSeen();
    Consume();
    return true;
  }
  if (Speculating()) {
    TrialFail(p_);
    return false;
  }
  const TokenSet expecting = Bit(type);
  // Deletion is tried before insertion: in "a[b 1]" the "]" stands right after the 1, so the 1 is
  // dropped and the bracket matched.
  if (LA(2) == type) {
    if (!error_mode_) {
      error_mode_ = true;
      ReportAt(LT(1), "extraneous input " + QuoteForMessage(LT(1).text) +
                          " expecting " + TokenSetText(expecting));
    }
    Consume();
    MatchSeen();
    Consume();
    return true;
  }
  // The token fits what comes after the missing one, so the parse goes on as if it had been there.
  // Nothing is consumed and error mode stays on until the next match.
  if (Contains(Expected(after), LA(1))) {
    if (!error_mode_) {
      error_mode_ = true;
      ReportAt(LT(1), "missing " + TokenSetText(expecting) + " at " +
                          QuoteForMessage(LT(1).text));
    }
    return true;
  }
  if (!error_mode_) {
    error_mode_ = true;
    ReportAt(LT(1), "mismatched input " + QuoteForMessage(LT(1).text) +
                        " expecting " + TokenSetText(expecting));
  }
  Recover(point);
  return false;
}

std::string ParserBase::TextBetween(size_t start, size_t stop) {
  if (At(start).type == kEof) return "<EOF>";
  std::string text;
  for (size_t i = start; i <= stop; ++i) {
    const Token& t = At(i);
    if (t.type == kEof) break;
    text += t.text;
  }
  return text;
}

void ParserBase::NoViable(size_t start, size_t offending, ErrorPoint point) {
  if (Speculating()) {
    TrialFail(offending);
    return;
  }
  if (!error_mode_) {
    error_mode_ = true;
    ReportAt(At(offending), "no viable alternative at input " +
                                QuoteForMessage(TextBetween(start, offending)));
  }
  Recover(point);
}

void ParserBase::ExpectEnd() {
  // After an error the parse has failed already; what is left may be what
  // the error left behind.
  if (Speculating() || LA(1) == kEof || error_mode_ ||
      !listener_->Errors().empty()) {
    return;
  }
  error_mode_ = true;
  ReportAt(LT(1), "extraneous input " + QuoteForMessage(LT(1).text) +
                      " expecting " + TokenSetText(Bit(kEof)));
}

ParserBase::Speculation::Speculation(ParserBase* p)
    : p_(p),
      start_(p->p_),
      outer_failed_(p->trial_failed_),
      outer_fail_(p->trial_fail_) {
  ++p_->trial_depth_;
  // A nested trial starts with a clear flag; the outer one's state is put back by the destructor.
  p_->trial_failed_ = false;
}

ParserBase::Speculation::~Speculation() {
  --p_->trial_depth_;
  // The tokens stay buffered, so the text is not lexed twice and lexical errors are not reported
  // twice.
  p_->p_ = start_;
  p_->trial_failed_ = outer_failed_;
  p_->trial_fail_ = outer_fail_;
}

ParserBase::TrialResult ParserBase::Speculation::Result() const {
  if (p_->trial_failed_) return {.ok = false, .fail = p_->trial_fail_};
  return {.ok = true, .end = p_->p_};
}

}  // namespace morvix::selector::internal

/*
 * Turns formula text into an expression tree by recursive descent, building nodes as it goes and
 * sending syntax errors to one listener. Before a rule calls another it pushes onto frames_ what
 * may follow, and pops it afterwards; that stack gives both the tokens that excuse a missing one
 * and those at which recovery stops. Sync and Match record state_ and, on failure, pending_, so
 * HandleError must come straight after them. A null node means that something below it failed;
 * callers read on to find later errors, except after an abort, which unwinds the whole parse.
 */
#include "formula/parser.h"

#include <cstdint>
#include <set>

#include "formula/ast_builder.h"
#include "formula/lexer.h"

namespace morvix::formula {
namespace {

using TokenSet = uint64_t;

// The shift by one gives type -1 a bit of its own; types above 62 would not fit in the 64 bits.
constexpr TokenSet Bit(int type) { return TokenSet{1} << (type + 1); }

constexpr TokenSet kFirstPrimary = Bit(kLParen) | Bit(kLBrack) | Bit(kAt) |
                                   Bit(kNumber) | Bit(kString) | Bit(kTrue) |
                                   Bit(kFalse) | Bit(kNull) | Bit(kIdentifier) |
                                   Bit(kFunctionName);
constexpr TokenSet kFirstUnary = kFirstPrimary | Bit(kSub) | Bit(kNot);

// What may follow a rule call within the calling rule; `eps` when the
// calling rule may end there.
struct Follow {
  TokenSet set;
  bool eps;
};

// Indexed by the level given to Chain, from the loosest operators to the tightest. Each set serves
// twice: as the operators that level loops on and as what may follow one of its operands. An
// operand may also be the last, hence `eps`.
constexpr Follow kChainFollows[6] = {
    {Bit(kOr), true},
    {Bit(kAnd), true},
    {Bit(kEq) | Bit(kNeq), true},
    {Bit(kLt) | Bit(kGt) | Bit(kLte) | Bit(kGte), true},
    {Bit(kAdd) | Bit(kSub), true},
    {Bit(kMul) | Bit(kDiv), true},
};

// The points where the parser can meet an error. `local` is what may stand
// there; `after` (for token matches) what may follow the token.
enum State : int {
  kUnaryDecision,
  kParenClose,
  kCallOpen,
  kCallArgs,
  kCallClose,
  kArrayArgs,
  kArrayClose,
  kAttrClose,
  kPropName,
  kIndexClose,
  kFormulaEnd,
};

struct StateInfo {
  TokenSet local;
  Follow after;
};

// Indexed by State, so the rows must keep the order of the enum. Match alone reads `after`; the
// rows used by Sync leave it empty.
constexpr StateInfo kStates[] = {
    {kFirstUnary, {0, false}},                            // kUnaryDecision
    {Bit(kRParen), {Bit(kLBrack), true}},                 // kParenClose
    {Bit(kLParen), {kFirstUnary | Bit(kRParen), false}},  // kCallOpen
    {kFirstUnary | Bit(kRParen), {0, false}},             // kCallArgs
    {Bit(kRParen), {0, true}},                            // kCallClose
    {kFirstUnary | Bit(kRBrack), {0, false}},             // kArrayArgs
    {Bit(kRBrack), {0, true}},                            // kArrayClose
    {Bit(kRParen), {0, true}},                            // kAttrClose
    {Bit(kFunctionName), {0, true}},                      // kPropName
    {Bit(kRBrack), {Bit(kLBrack), true}},                 // kIndexClose
    {Bit(kEof), {0, true}},                               // kFormulaEnd
};

std::string SetName(TokenSet set) {
  std::vector<std::string_view> names;
  for (int t = kEof; t <= kPower; ++t) {
    if (t != 0 && (set & Bit(t))) names.push_back(TokenDisplayName(t));
  }
  if (names.size() == 1) return std::string(names[0]);
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + "}";
}

// Tokens fetched from the lexer on demand, one ahead of the current token
// once it has been consumed.
class TokenStream {
 public:
  TokenStream(std::string_view text, SyntaxErrorListener* listener)
      : lexer_(text, listener) {
    Fetch(0);
  }

  // Counts from 1, the current token, and past the end keeps giving the end token. The reference
  // points into tokens_, which a later fetch may reallocate, so copy whatever must outlive a
  // Consume.
  const Token& LT(size_t k) {
    Fetch(p_ + k - 1);
    size_t i = p_ + k - 1;
    return tokens_[i < tokens_.size() ? i : tokens_.size() - 1];
  }
  int LA(size_t k) { return LT(k).type; }
  const Token& Get(size_t i) {
    Fetch(i);
    return tokens_[i < tokens_.size() ? i : tokens_.size() - 1];
  }
  void Consume() {
    if (LA(1) == kEof) return;
    ++p_;
    Fetch(p_);
  }
  size_t Index() const { return p_; }

 private:
  void Fetch(size_t i) {
    while (tokens_.size() <= i && !eof_) {
      tokens_.push_back(lexer_.NextToken());
      eof_ = tokens_.back().type == kEof;
    }
  }

  Lexer lexer_;
  std::vector<Token> tokens_;
  size_t p_ = 0;
  bool eof_ = false;
};

class Parser {
 public:
  Parser(std::string_view text, SyntaxErrorListener* listener)
      : in_(text, listener), listener_(listener) {}

  ExpressionPtr Formula() {
    frames_.push_back({Bit(kEof), false});
    ExpressionPtr e = Expression();
    frames_.pop_back();
    // After an abort nothing more is matched, so the depth message is not followed by errors about
    // the unread rest.
    if (aborted_) return nullptr;
    if (!Match(kEof, kFormulaEnd)) return HandleError();
    return e;
  }

 private:
  enum class ErrorKind { kMismatch, kNoViableAlt };
  struct PendingError {
    ErrorKind kind;
    size_t start;
    size_t offending;
  };

  // ---- rules ----

  ExpressionPtr Expression() {
    if (!Enter()) return nullptr;
    frames_.push_back({0, true});
    ExpressionPtr e = Chain(0);
    frames_.pop_back();
    --nesting_;
    return e;
  }

  // Parses one precedence level: operands come from the next tighter level, or from Unary at level
  // 5. For 1 + 2 * 3, levels 0 to 3 get a single operand each, while level 4 stops at + and asks
  // level 5 for the right side, which takes 2 * 3 whole.
  ExpressionPtr Chain(int level) {
    const TokenSet ops = kChainFollows[level].set;
    std::vector<ExpressionPtr> operands;
    std::vector<int> operators;
    frames_.push_back(kChainFollows[level]);
    operands.push_back(level == 5 ? Unary() : Chain(level + 1));
    while (!aborted_ && (Bit(in_.LA(1)) & ops)) {
      operators.push_back(in_.LA(1));
      ReportMatch();
      in_.Consume();
      operands.push_back(level == 5 ? Unary() : Chain(level + 1));
    }
    frames_.pop_back();
    for (const ExpressionPtr& e : operands) {
      if (!e) return nullptr;
    }
    return Checked(AstBuilder::Chain(std::move(operands), operators));
  }

  ExpressionPtr Unary() {
    if (!Sync(kUnaryDecision)) return HandleError();
    // Read after Sync, which may have deleted a token: in 1 + * 2 it drops the * and `la` is the
    // number.
    int la = in_.LA(1);
    if (la == kNot || la == kSub) {
      // A minus needs a second token of lookahead; for -* the error quotes both tokens and is
      // placed at the second. A prefix ! is accepted without looking, which leaves a bad operand
      // to the nested call.
      if (la == kSub && !(Bit(in_.LA(2)) & kFirstUnary)) {
        pending_ = {ErrorKind::kNoViableAlt, in_.Index(), in_.Index() + 1};
        return HandleError();
      }
      ReportMatch();
      in_.Consume();
      if (!Enter()) return nullptr;
      frames_.push_back({0, true});
      ExpressionPtr operand = Unary();
      frames_.pop_back();
      --nesting_;
      if (!operand) return nullptr;
      return Checked(std::make_shared<UnaryExpression>(la == kNot ? "!" : "-",
                                                       std::move(operand)));
    }
    if (Bit(la) & kFirstPrimary) {
      frames_.push_back({0, true});
      ExpressionPtr p = Primary();
      frames_.pop_back();
      return p;
    }
    // Sync lets a wrong token through only in error mode, so HandleError adds no second message
    // here and merely resynchronises.
    pending_ = {ErrorKind::kNoViableAlt, in_.Index(), in_.Index()};
    return HandleError();
  }

  ExpressionPtr Primary() {
    ExpressionPtr node;
    const Token& t = in_.LT(1);
    int type = t.type;
    if (type == kLParen) {
      ReportMatch();
      in_.Consume();
      frames_.push_back({Bit(kRParen), false});
      node = Expression();
      frames_.pop_back();
      if (aborted_) return nullptr;
      if (!Match(kRParen, kParenClose)) return HandleError();
    } else {
      frames_.push_back({Bit(kLBrack), true});
      switch (type) {
        case kIdentifier:
          node = AttributeReference();
          break;
        case kFunctionName:
          node = FunctionCall();
          break;
        case kAt:
          node = AttributeProperty();
          break;
        case kLBrack:
          node = ArrayLiteral();
          break;
        default:
          node = Terminal();
          break;
      }
      frames_.pop_back();
    }
    // Indexes nest to the left: x[1][2] wraps the access x[1]. After a failed node the index is
    // still parsed for its errors.
    while (!aborted_ && in_.LA(1) == kLBrack) {
      ReportMatch();
      in_.Consume();
      frames_.push_back({Bit(kRBrack), false});
      ExpressionPtr index = Expression();
      frames_.pop_back();
      if (aborted_) return nullptr;
      if (!Match(kRBrack, kIndexClose)) return HandleError();
      node = node && index ? Checked(std::make_shared<ArrayAccessExpression>(
                                 std::move(node), std::move(index)))
                           : nullptr;
    }
    return node;
  }

  // NUMBER, STRING, true, false, null.
  ExpressionPtr Terminal() {
    Token t = in_.LT(1);
    ReportMatch();
    in_.Consume();
    if (t.type == kNumber) return AstBuilder::Number(t.text);
    if (t.type == kString) return AstBuilder::String(t.text);
    return AstBuilder::Keyword(t.type);
  }

  ExpressionPtr AttributeReference() {
    std::string text = in_.LT(1).text;
    ReportMatch();
    in_.Consume();
    // The expression in parentheses is parsed for its errors only; the node is built from the
    // identifier's text alone.
    if (in_.LA(1) == kLParen) {
      ReportMatch();
      in_.Consume();
      frames_.push_back({Bit(kRParen), false});
      ExpressionPtr ignored = Expression();
      frames_.pop_back();
      if (aborted_) return nullptr;
      if (!Match(kRParen, kAttrClose)) return HandleError();
    }
    return AstBuilder::AttributeReference(text);
  }

  ExpressionPtr FunctionCall() {
    std::string name = in_.LT(1).text;
    ReportMatch();
    in_.Consume();
    if (!Match(kLParen, kCallOpen)) return HandleError();
    if (!Sync(kCallArgs)) return HandleError();
    std::vector<ExpressionPtr> args;
    bool ok = true;
    if (Bit(in_.LA(1)) & kFirstUnary) {
      frames_.push_back({Bit(kRParen), false});
      ok = ArgumentList(args);
      frames_.pop_back();
    }
    if (aborted_) return nullptr;
    if (!Match(kRParen, kCallClose)) return HandleError();
    // Tested after the closing parenthesis is matched, so parsing resumes behind the call even
    // when an argument failed.
    if (!ok) return nullptr;
    return Checked(std::make_shared<FunctionCallExpression>(std::move(name),
                                                            std::move(args)));
  }

  ExpressionPtr ArrayLiteral() {
    ReportMatch();
    in_.Consume();
    if (!Sync(kArrayArgs)) return HandleError();
    std::vector<ExpressionPtr> elements;
    bool ok = true;
    if (Bit(in_.LA(1)) & kFirstUnary) {
      frames_.push_back({Bit(kRBrack), false});
      ok = ArgumentList(elements);
      frames_.pop_back();
    }
    if (aborted_) return nullptr;
    if (!Match(kRBrack, kArrayClose)) return HandleError();
    if (!ok) return nullptr;
    return Checked(std::make_shared<ArrayExpression>(std::move(elements)));
  }

  // True when every expression of the list was built.
  bool ArgumentList(std::vector<ExpressionPtr>& out) {
    // In f(1,) the comma demands another expression. Unary reports the ), recovery stops there
    // because the caller's frame holds it, and FunctionCall then matches it, so there is one
    // message.
    frames_.push_back({Bit(kComma), true});
    out.push_back(Expression());
    while (!aborted_ && in_.LA(1) == kComma) {
      ReportMatch();
      in_.Consume();
      out.push_back(Expression());
    }
    frames_.pop_back();
    for (const ExpressionPtr& e : out) {
      if (!e) return false;
    }
    return true;
  }

  ExpressionPtr AttributeProperty() {
    ReportMatch();
    in_.Consume();
    // Taken before Match consumes the token. If Match repairs the input instead, this may be the
    // wrong text, but the reported error discards the tree.
    std::string name = in_.LT(1).text;
    if (!Match(kFunctionName, kPropName)) return HandleError();
    return std::make_shared<AttributePropertyExpression>(std::move(name));
  }

  // ---- error strategy ----

  // What may stand at `s`, following the rules in progress where `s` may
  // end its rule; the end of the input where every rule may end.
  TokenSet Expected(TokenSet local, bool eps) const {
    TokenSet set = local;
    for (auto it = frames_.rbegin(); eps && it != frames_.rend(); ++it) {
      set |= it->set;
      eps = it->eps;
    }
    if (eps) set |= Bit(kEof);
    return set;
  }
  TokenSet ExpectedAt(State s) const {
    return Expected(kStates[s].local, false);
  }

  // Rejoins the tokens a rule in progress can continue with.
  TokenSet RecoverySet() const {
    TokenSet set = 0;
    for (const Follow& f : frames_) set |= f.set;
    return set;
  }

  // Checks that a token fit for `s` comes next, deleting one stray token if the second fits. In
  // error mode it passes without looking, so that one fault is not reported twice.
  bool Sync(State s) {
    state_ = s;
    if (error_mode_) return true;
    if (Bit(in_.LA(1)) & kStates[s].local) return true;
    if (SingleTokenDeletion(s)) return true;
    pending_ = {ErrorKind::kMismatch, in_.Index(), in_.Index()};
    return false;
  }

  bool Match(int type, State s) {
    state_ = s;
    if (in_.LA(1) == type) {
      ReportMatch();
      in_.Consume();
      return true;
    }
    if (SingleTokenDeletion(s)) {
      // The stray token is already gone; this takes the wanted one. In (1 2) the 2 is deleted,
      // then the ) consumed.
      in_.Consume();
      return true;
    }
    // The token is taken as present when the current one could follow it, and nothing is consumed.
    // For (1 the walk through frames_ reaches the end of the input, so one message names the
    // missing ) and the parse finishes.
    const Follow& after = kStates[s].after;
    if (Bit(in_.LA(1)) & Expected(after.set, after.eps)) {
      if (!error_mode_) {
        BeginError();
        const Token& t = in_.LT(1);
        listener_->SyntaxError(t.line, t.column,
                               "missing " + SetName(ExpectedAt(s)) + " at " +
                                   QuoteForMessage(t.text));
      }
      return true;
    }
    pending_ = {ErrorKind::kMismatch, in_.Index(), in_.Index()};
    return false;
  }

  bool SingleTokenDeletion(State s) {
    if (!(Bit(in_.LA(2)) & ExpectedAt(s))) return false;
    if (!error_mode_) {
      BeginError();
      const Token& t = in_.LT(1);
      listener_->SyntaxError(t.line, t.column,
                             "extraneous input " + QuoteForMessage(t.text) +
                                 " expecting " + SetName(ExpectedAt(s)));
    }
    in_.Consume();
    ReportMatch();
    return true;
  }

  ExpressionPtr HandleError() {
    if (!error_mode_) {
      BeginError();
      const Token off = in_.Get(pending_.offending);
      std::string message;
      if (pending_.kind == ErrorKind::kMismatch) {
        message = "mismatched input " + QuoteForMessage(off.text) +
                  " expecting " + SetName(ExpectedAt(state_));
      } else {
        std::string text;
        for (size_t i = pending_.start; i <= pending_.offending; ++i) {
          const Token& t = in_.Get(i);
          if (t.type == kEof) break;
          text += t.text;
        }
        message = "no viable alternative at input " + QuoteForMessage(text);
      }
      listener_->SyntaxError(off.line, off.column, message);
    }
    // A second failure in the same state at the same token, with no match between, drops one
    // token; otherwise recovery could repeat without ever moving on.
    if (last_error_index_ == static_cast<int64_t>(in_.Index()) &&
        last_error_states_.count(state_) > 0) {
      in_.Consume();
    }
    last_error_index_ = static_cast<int64_t>(in_.Index());
    last_error_states_.insert(state_);
    // When Formula itself fails to match the end, frames_ is empty and so is this set, and the
    // rest of the input is skipped.
    TokenSet follow = RecoverySet();
    while (in_.LA(1) != kEof && !(Bit(in_.LA(1)) & follow)) in_.Consume();
    return nullptr;
  }

  void BeginError() { error_mode_ = true; }
  void ReportMatch() {
    error_mode_ = false;
    last_error_states_.clear();
    last_error_index_ = -1;
  }

  // ---- bounds ----

  bool Enter() {
    // The outermost Expression counts as one, so 199 nested parentheses pass and the 200th makes
    // 201 and aborts. Each level costs several nested calls, so this also bounds the use of the
    // stack.
    if (++nesting_ > kMaxNesting) {
      Abort();
      return false;
    }
    return true;
  }
  // Enter does not see every growth of the tree: x[0][0][0] adds a level per index while nesting_
  // falls back after each. `node` must not be null.
  ExpressionPtr Checked(ExpressionPtr node) {
    if (node->Depth() > kMaxTreeDepth) {
      Abort();
      return nullptr;
    }
    return node;
  }
  void Abort() {
    if (aborted_) return;
    aborted_ = true;
    const Token& t = in_.LT(1);
    listener_->SyntaxError(
        t.line, t.column,
        fmt::format("expression nested too deeply (limit {} levels of nesting, "
                    "{} levels of operators)",
                    kMaxNesting, kMaxTreeDepth));
  }

  TokenStream in_;
  SyntaxErrorListener* listener_;
  std::vector<Follow> frames_;
  State state_ = kUnaryDecision;
  PendingError pending_{ErrorKind::kMismatch, 0, 0};
  bool error_mode_ = false;
  int64_t last_error_index_ = -1;
  std::set<int> last_error_states_;
  int nesting_ = 0;
  bool aborted_ = false;
};

}  // namespace

ParseOutcome ParseFormula(std::string_view text) {
  SyntaxErrorListener listener;
  Parser parser(text, &listener);
  ExpressionPtr tree = parser.Formula();
  ParseOutcome out;
  out.errors = listener.Errors();
  // Recovery may have built a whole tree, as after a deleted token; a single message is enough to
  // discard it.
  if (out.errors.empty()) out.tree = std::move(tree);
  return out;
}

}  // namespace morvix::formula

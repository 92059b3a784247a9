/*
 * Turns CEL text into a syntax tree by recursive descent with one token of lookahead. Parse checks
 * the text's length, then Run starts at ParseExpr, and control passes down through the precedence
 * levels, from the conditional to literals and names, a level taking its operands from the next
 * tighter one. The methods share tok_ and leave it on the first token they did not consume. Errors
 * are a sticky state: the first Fail sets failed_, after which loops stop and nodes come back
 * null. A null node therefore means that failed_ is set, and failed_ must be tested before a child
 * is read.
 */
#include "service/cel/parser.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"
#include "service/cel/lexer.h"

namespace morvix::service::cel {
namespace {

// Words that Identifier refuses as a variable or function name. The words in, true, false and null
// are absent because they are handled elsewhere: the first is a token of its own, and the other
// three become literals.
constexpr std::array<std::string_view, 17> kReserved = {
    "as",        "break",  "const",  "continue", "else", "for",
    "function",  "if",     "import", "let",      "loop", "package",
    "namespace", "return", "var",    "void",     "while"};

bool IsReserved(std::string_view name) {
  return std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end();
}

class Parser {
 public:
  Parser(std::string_view source, const ParseOptions& options)
      : source_(source), lexer_(source), options_(options) {
    // Loads the first token, since the parse methods expect tok_ to be filled. It runs in the
    // body, after lexer_ and tok_ have been initialised.
    Advance();
  }

  ParseResult Run() {
    ParseResult result;
    ExprPtr e = ParseExpr();
    // A complete expression may still leave text behind: for "a b", ParseExpr stops after a, and b
    // is reported here.
    if (!failed_ && tok_.token != Token::kEof) Unexpected();
    if (failed_) {
      result.issues.push_back(issue_);
      return result;
    }
    result.expr = std::move(e);
    return result;
  }

 private:
  void Advance() {
    tok_ = lexer_.Next();
    // The lexer's position right after Next is the end of this token, so tok_.offset and tok_end_
    // delimit its text in source_. An error token sets failed_ here, which is why callers test
    // failed_ again after advancing.
    tok_end_ = lexer_.pos();
    if (tok_.token == Token::kError)
      Fail(tok_.offset, "Syntax error: " + tok_.text);
  }

  std::nullptr_t Fail(size_t offset, std::string message) {
    // Keeps the first issue and ignores later ones, so an error met while unwinding cannot replace
    // the cause. The nullptr result lets a caller fail and return an empty node in one statement.
    if (!failed_) {
      failed_ = true;
      issue_ = Issue{offset, std::move(message)};
    }
    return nullptr;
  }

  std::nullptr_t Unexpected() {
    if (tok_.token == Token::kEof) {
      return Fail(tok_.offset, "Syntax error: unexpected end of input");
    }
    // Quotes the token as written in the source. The slice is sanitised because the input's bytes
    // need not be valid UTF-8.
    std::string text =
        SanitizeUtf8(source_.substr(tok_.offset, tok_end_ - tok_.offset));
    return Fail(tok_.offset, "Syntax error: unexpected input '" + text + "'");
  }

  // True says just that the token matched and was consumed: the Advance after it may have met a
  // lexical error and set failed_. After a failure the answer is false, whatever the token.
  bool Accept(Token t) {
    if (failed_ || tok_.token != t) return false;
    Advance();
    return true;
  }

  bool Expect(Token t) {
    if (Accept(t)) return true;
    if (!failed_) Unexpected();
    return false;
  }

  ExprPtr Node(ExprKind kind, size_t offset) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->offset = offset;
    return e;
  }

  // Sets the node's height from its children; fails beyond the bound.
  ExprPtr Finish(ExprPtr e) {
    // The failed_ test must come first, because a child may be null after a failure and the code
    // below reads the children's heights without checking for that.
    if (failed_ || e == nullptr) return nullptr;
    uint32_t h = 0;
    if (e->target) h = e->target->height;
    for (const ExprPtr& a : e->args) h = std::max(h, a->height);
    // A leaf has height 1. Chains parsed by a loop need no recursion but still deepen the tree, so
    // they are caught here: 1 + 1 + 1 has height 3, and a sum of 201 plain terms reaches 201 and
    // fails.
    e->height = h + 1;
    if (e->height > kMaxNestingDepth) return TooDeep(e->offset);
    return e;
  }

  std::nullptr_t TooDeep(size_t offset) {
    return Fail(offset, "expression nesting exceeds the limit of " +
                            std::to_string(kMaxNestingDepth));
  }

  // The target is the receiver of a call such as s.f(x); it stays null for operators and plain
  // functions.
  ExprPtr Call(std::string name, size_t offset, std::vector<ExprPtr> args,
               ExprPtr target = nullptr) {
    ExprPtr e = Node(ExprKind::kCall, offset);
    e->name = std::move(name);
    e->args = std::move(args);
    e->target = std::move(target);
    return Finish(std::move(e));
  }

  ExprPtr Binary(const char* name, size_t offset, ExprPtr a, ExprPtr b) {
    std::vector<ExprPtr> args;
    args.push_back(std::move(a));
    args.push_back(std::move(b));
    return Call(name, offset, std::move(args));
  }

  ExprPtr ParseExpr() {
    if (failed_) return nullptr;
    // Counts open ParseExpr calls, because parentheses recurse without adding a node and so escape
    // the height check. 199 pairs around a 1 pass, and one more pair fails. The early returns
    // below leave depth_ raised, which has no effect, as failed_ then turns further calls away at
    // the top.
    if (++depth_ > kMaxNestingDepth) return TooDeep(tok_.offset);
    ExprPtr cond = ParseOr();
    if (!failed_ && tok_.token == Token::kQuestion) {
      size_t offset = tok_.offset;
      Advance();
      // The middle branch is a ParseOr while the last is a full ParseExpr. This makes the operator
      // right-associative: a ? b : c ? d : e reads as a ? b : (c ? d : e), and a conditional in
      // the middle needs parentheses.
      ExprPtr t = ParseOr();
      if (!Expect(Token::kColon)) return nullptr;
      ExprPtr f = ParseExpr();
      if (failed_) return nullptr;
      std::vector<ExprPtr> args;
      args.push_back(std::move(cond));
      args.push_back(std::move(t));
      args.push_back(std::move(f));
      cond = Call(op::kConditional, offset, std::move(args));
    }
    --depth_;
    return cond;
  }

  // Chains of || and && become balanced trees.
  ExprPtr Balance(const char* name, std::vector<ExprPtr>& operands,
                  std::vector<size_t>& offsets, size_t lo, size_t hi) {
    // Covers the operands from lo up to, but not including, hi. Splitting in the middle makes the
    // height grow with the logarithm of the count, so long chains stay within the nesting limit: 8
    // leaf operands give height 4 instead of 8. The order of the operands is kept.
    if (hi - lo == 1) return std::move(operands[lo]);
    size_t mid = (lo + hi) / 2;
    ExprPtr left = Balance(name, operands, offsets, lo, mid);
    ExprPtr right = Balance(name, operands, offsets, mid, hi);
    // offsets[i] is the operator between operands i and i + 1, so the one joining the two halves
    // is at mid - 1. For a || b || c, mid is 1 and the root takes the first operator; the right
    // half, with mid 2, takes the second.
    return Binary(name, offsets[mid - 1], std::move(left), std::move(right));
  }

  // One level of || or &&: operands from `next`, joined by `token`.
  ExprPtr ParseLogic(Token token, const char* name, ExprPtr (Parser::*next)()) {
    std::vector<ExprPtr> operands;
    std::vector<size_t> offsets;
    operands.push_back((this->*next)());
    while (!failed_ && tok_.token == token) {
      offsets.push_back(tok_.offset);
      Advance();
      operands.push_back((this->*next)());
    }
    if (failed_) return nullptr;
    return Balance(name, operands, offsets, 0, operands.size());
  }

  ExprPtr ParseOr() {
    return ParseLogic(Token::kOrOr, op::kLogicalOr, &Parser::ParseAnd);
  }
  ExprPtr ParseAnd() {
    return ParseLogic(Token::kAndAnd, op::kLogicalAnd, &Parser::ParseRelation);
  }

  static const char* RelationOp(Token t) {
    switch (t) {
      case Token::kLess:
        return op::kLess;
      case Token::kLessEq:
        return op::kLessEquals;
      case Token::kGreater:
        return op::kGreater;
      case Token::kGreaterEq:
        return op::kGreaterEquals;
      case Token::kEqEq:
        return op::kEquals;
      case Token::kNotEq:
        return op::kNotEquals;
      case Token::kIn:
        return op::kIn;
      default:
        return nullptr;
    }
  }

  static const char* AdditionOp(Token t) {
    if (t == Token::kPlus) return op::kAdd;
    if (t == Token::kMinus) return op::kSubtract;
    return nullptr;
  }

  static const char* MultiplicationOp(Token t) {
    if (t == Token::kStar) return op::kMultiply;
    if (t == Token::kSlash) return op::kDivide;
    if (t == Token::kPercent) return op::kModulo;
    return nullptr;
  }

  // One level of left-associative operators: `op_of` names the operator of
  // a token (null for none), `next` parses the operands.
  ExprPtr ParseLeft(const char* (*op_of)(Token), ExprPtr (Parser::*next)()) {
    ExprPtr left = (this->*next)();
    while (!failed_) {
      const char* name = op_of(tok_.token);
      if (name == nullptr) break;
      size_t offset = tok_.offset;
      Advance();
      ExprPtr right = (this->*next)();
      // Folds to the left as it goes, so a - b - c becomes (a - b) - c. The right operand comes
      // from the tighter level and so stops before the next operator of this one.
      left = Binary(name, offset, std::move(left), std::move(right));
    }
    return failed_ ? nullptr : std::move(left);
  }

  // Comparisons, equality and in share one level and chain like the others: a < b == c parses as
  // (a < b) == c.
  ExprPtr ParseRelation() {
    return ParseLeft(RelationOp, &Parser::ParseAddition);
  }
  ExprPtr ParseAddition() {
    return ParseLeft(AdditionOp, &Parser::ParseMultiplication);
  }
  ExprPtr ParseMultiplication() {
    return ParseLeft(MultiplicationOp, &Parser::ParseUnary);
  }

  // Handles a run of one operator in a loop, so a long run costs no stack. An even run cancels out
  // and adds no node: !!x gives x. The two operators do not mix, since the operand is a member
  // expression: !-x is refused at the minus.
  ExprPtr ParseUnary() {
    if (failed_) return nullptr;
    if (tok_.token == Token::kNot) {
      size_t offset = tok_.offset;
      int count = 0;
      while (Accept(Token::kNot)) ++count;
      ExprPtr operand = ParseMember();
      if (count % 2 == 0 || failed_) return operand;
      std::vector<ExprPtr> args;
      args.push_back(std::move(operand));
      return Call(op::kLogicalNot, offset, std::move(args));
    }
    if (tok_.token == Token::kMinus) {
      size_t offset = tok_.offset;
      int count = 0;
      while (Accept(Token::kMinus)) ++count;
      ExprPtr operand;
      if (!failed_ &&
          (tok_.token == Token::kInt || tok_.token == Token::kDouble)) {
        // The last minus belongs to the number: -9223372036854775808.
        ExprPtr literal = NumberLiteral(/*negative=*/true);
        operand = ParseMemberSuffix(std::move(literal));
        // With one minus folded into the literal, the remaining ones decide on a negation: -5
        // leaves 0 and stays a literal, while --5 leaves 1 and becomes the negation of -5.
        --count;
      } else {
        operand = ParseMember();
      }
      if (count % 2 == 0 || failed_) return operand;
      std::vector<ExprPtr> args;
      args.push_back(std::move(operand));
      return Call(op::kNegate, offset, std::move(args));
    }
    return ParseMember();
  }

  ExprPtr ParseMember() {
    ExprPtr primary = ParsePrimary();
    return ParseMemberSuffix(std::move(primary));
  }

  // Applies field, method and index suffixes in a loop, wrapping the tree built so far: a.b[0]
  // becomes an index on the select of b from a. A null argument gives null back, as failed_ is
  // then set.
  ExprPtr ParseMemberSuffix(ExprPtr e) {
    while (!failed_) {
      if (tok_.token == Token::kDot) {
        size_t offset = tok_.offset;
        Advance();
        if (failed_) return nullptr;
        // Reserved words are not checked after a dot, and in counts as a plain name here, so m.in
        // selects a field.
        if (tok_.token != Token::kIdent && tok_.token != Token::kQuotedIdent &&
            tok_.token != Token::kIn) {
          return Unexpected();
        }
        bool quoted = tok_.token == Token::kQuotedIdent;
        std::string name = tok_.token == Token::kIn ? "in" : tok_.text;
        size_t name_offset = tok_.offset;
        Advance();
        // A quoted name is taken as a field even before a parenthesis, which then ends this loop
        // and is left to the caller.
        if (!quoted && tok_.token == Token::kLParen) {
          Advance();
          std::vector<ExprPtr> args = ParseArgs(Token::kRParen);
          if (failed_) return nullptr;
          e = ReceiverCall(std::move(name), name_offset, std::move(e),
                           std::move(args));
        } else {
          ExprPtr sel = Node(ExprKind::kSelect, offset);
          sel->name = std::move(name);
          sel->target = std::move(e);
          e = Finish(std::move(sel));
        }
      } else if (tok_.token == Token::kLBracket) {
        size_t offset = tok_.offset;
        Advance();
        ExprPtr index = ParseExpr();
        if (!Expect(Token::kRBracket)) return nullptr;
        e = Binary(op::kIndex, offset, std::move(e), std::move(index));
      } else {
        break;
      }
    }
    return failed_ ? nullptr : std::move(e);
  }

  // Expects the opening token to be consumed already and consumes the closing one itself. After a
  // failure the vector may be partial or hold nulls, so failed_ has to be tested before it is
  // read.
  std::vector<ExprPtr> ParseArgs(Token close) {
    std::vector<ExprPtr> args;
    if (Accept(close)) return args;
    while (!failed_) {
      args.push_back(ParseExpr());
      if (Accept(Token::kComma)) {
        // A trailing comma is allowed in a list but not in a call: [1, 2,] ends here, while f(1,)
        // goes on to ParseExpr, which refuses the parenthesis.
        if (close == Token::kRBracket && Accept(close)) break;
        continue;
      }
      Expect(close);
      break;
    }
    return args;
  }

  ExprPtr ReceiverCall(std::string name, size_t offset, ExprPtr target,
                       std::vector<ExprPtr> args) {
    // A macro is recognised by name and argument count together, so x.map(y) remains an ordinary
    // call, as does any macro name when the option is off.
    if (options_.macros) {
      MacroKind kind;
      bool is_macro = true;
      if (name == "all" && args.size() == 2) {
        kind = MacroKind::kAll;
      } else if (name == "exists" && args.size() == 2) {
        kind = MacroKind::kExists;
      } else if (name == "exists_one" && args.size() == 2) {
        kind = MacroKind::kExistsOne;
      } else if (name == "map" && args.size() == 2) {
        kind = MacroKind::kMap;
      } else if (name == "map" && args.size() == 3) {
        kind = MacroKind::kMapFilter;
      } else if (name == "filter" && args.size() == 2) {
        kind = MacroKind::kFilter;
      } else {
        is_macro = false;
      }
      if (is_macro) {
        // The first argument declares the loop variable, so it must be a bare name: x.all(a.b, p)
        // and x.all(.a, p) are both refused.
        if (args[0]->kind != ExprKind::kIdent || args[0]->root_scoped) {
          return Fail(args[0]->offset, "argument must be a simple name");
        }
        // The node holds the variable in name, the range in target and the other arguments in
        // args. For x.map(v, p, t), args becomes p, t, and the planner relies on that order.
        ExprPtr c = Node(ExprKind::kComprehension, offset);
        c->macro = kind;
        c->name = args[0]->name;
        c->target = std::move(target);
        for (size_t i = 1; i < args.size(); ++i) {
          c->args.push_back(std::move(args[i]));
        }
        return Finish(std::move(c));
      }
    }
    return Call(std::move(name), offset, std::move(args), std::move(target));
  }

  ExprPtr NumberLiteral(bool negative) {
    ExprPtr e = Node(ExprKind::kLiteral, tok_.offset);
    if (tok_.token == Token::kDouble) {
      e->literal =
          Value::Double(negative ? -tok_.double_value : tok_.double_value);
    } else if (tok_.token == Token::kUint) {
      if (tok_.overflow) return Fail(tok_.offset, "invalid uint literal");
      e->literal = Value::Uint(tok_.uint_value);
    } else {
      uint64_t m = tok_.uint_value;
      // A negative literal may be one larger in magnitude: 2^63 is accepted for the minimum int
      // but not as a positive value. The negation is done unsigned, where wrapping is defined: 0 -
      // 2^63 gives 2^63 again, whose bits are the minimum int.
      uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
      if (tok_.overflow || m > limit) {
        return Fail(tok_.offset, "invalid int literal");
      }
      e->literal = Value::Int(negative ? static_cast<int64_t>(0 - m)
                                       : static_cast<int64_t>(m));
    }
    Advance();
    return Finish(std::move(e));
  }

  ExprPtr ParsePrimary() {
    if (failed_) return nullptr;
    size_t offset = tok_.offset;
    switch (tok_.token) {
      case Token::kInt:
      case Token::kUint:
      case Token::kDouble:
        return NumberLiteral(false);
      case Token::kString:
      case Token::kBytes: {
        ExprPtr e = Node(ExprKind::kLiteral, offset);
        // The token must be read before Advance replaces it.
        e->literal = tok_.token == Token::kString ? Value::String(tok_.text)
                                                  : Value::Bytes(tok_.text);
        Advance();
        return Finish(std::move(e));
      }
      case Token::kLParen: {
        Advance();
        ExprPtr e = ParseExpr();
        if (!Expect(Token::kRParen)) return nullptr;
        // Parentheses leave no node behind, so has((a.b)) is treated as has(a.b).
        return e;
      }
      case Token::kLBracket: {
        Advance();
        ExprPtr e = Node(ExprKind::kList, offset);
        e->args = ParseArgs(Token::kRBracket);
        return Finish(std::move(e));
      }
      case Token::kLBrace:
        return ParseMap();
      case Token::kDot: {
        Advance();
        if (failed_ || tok_.token != Token::kIdent) return Unexpected();
        return Identifier(offset, /*root_scoped=*/true);
      }
      case Token::kIdent:
        return Identifier(offset, /*root_scoped=*/false);
      default:
        return Unexpected();
    }
  }

  ExprPtr Identifier(size_t offset, bool root_scoped) {
    std::string name = tok_.text;
    size_t name_offset = tok_.offset;
    Advance();
    if (failed_) return nullptr;
    // With a leading dot these words are ordinary names, so .true is an identifier.
    if (!root_scoped && (name == "true" || name == "false" || name == "null")) {
      ExprPtr e = Node(ExprKind::kLiteral, offset);
      e->literal = name == "null" ? Value::Null() : Value::Bool(name == "true");
      return Finish(std::move(e));
    }
    if (IsReserved(name)) {
      return Fail(name_offset, "reserved identifier: " + name);
    }
    if (tok_.token == Token::kLParen) {
      Advance();
      std::vector<ExprPtr> args = ParseArgs(Token::kRParen);
      if (failed_) return nullptr;
      // The macro adds no node: the select inside is marked test_only and returned in its place.
      // One that is already marked is refused, so has(has(a.b)) fails.
      if (options_.macros && !root_scoped && name == "has" &&
          args.size() == 1) {
        if (args[0]->kind != ExprKind::kSelect || args[0]->test_only) {
          return Fail(args[0]->offset, "invalid argument to has() macro");
        }
        args[0]->test_only = true;
        return std::move(args[0]);
      }
      return Call(std::move(name), name_offset, std::move(args));
    }
    if (tok_.token == Token::kLBrace) {
      return Fail(tok_.offset,
                  "message construction is not supported: " + name);
    }
    ExprPtr e = Node(ExprKind::kIdent, name_offset);
    e->name = std::move(name);
    e->root_scoped = root_scoped;
    return Finish(std::move(e));
  }

  ExprPtr ParseMap() {
    // Keys and values alternate in args: {1: a, 2: b} is stored as 1, a, 2, b. A trailing comma
    // before the closing brace is allowed.
    ExprPtr e = Node(ExprKind::kMap, tok_.offset);
    Advance();
    if (Accept(Token::kRBrace)) return Finish(std::move(e));
    while (!failed_) {
      e->args.push_back(ParseExpr());
      if (!Expect(Token::kColon)) return nullptr;
      e->args.push_back(ParseExpr());
      if (Accept(Token::kComma)) {
        if (Accept(Token::kRBrace)) break;
        continue;
      }
      if (!Expect(Token::kRBrace)) return nullptr;
      break;
    }
    return Finish(std::move(e));
  }

  std::string_view source_;
  Lexer lexer_;
  ParseOptions options_;
  Lexeme tok_;
  size_t tok_end_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  Issue issue_;
};

}  // namespace

ParseResult Parse(std::string_view source, const ParseOptions& options) {
  size_t points = RuneCount(source);
  // The length is tested before any token is read, and the issue sits at offset 0 because it
  // concerns the whole text. A text of exactly the limit passes.
  if (points > kMaxExpressionCodePoints) {
    ParseResult r;
    r.issues.push_back(
        Issue{0, "expression code point size exceeds limit: size: " +
                     std::to_string(points) + ", limit " +
                     std::to_string(kMaxExpressionCodePoints)});
    return r;
  }
  return Parser(source, options).Run();
}

}  // namespace morvix::service::cel

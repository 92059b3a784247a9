/*
 * Rewrites expressions in the two older forms into CEL by searching and splicing text, without
 * building a syntax tree. ConvertGroovyToCel tests the trimmed text for one form after another and
 * hands it whole to the first converter that fits. The bracket path cleans the lines first and
 * then walks the "[" characters, with LooksLikeMap deciding which become "{" and ConvertMapContent
 * quoting their keys. ConvertSpelToCel renames variables, moves receivers into argument lists and
 * finally drops leftover "#" signs. The functions share no state, so a result depends on the
 * argument alone.
 */
#include "service/cel/legacy_forms.h"

#include <vector>

#include "common/utf8.h"

namespace morvix::service::cel {
namespace {

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns an owned copy, so the result may be assigned back to the string it was cut from, as
// ConvertDefReturnPattern does with `name`.
std::string Trim(std::string_view s) { return std::string(TrimSpace(s)); }

// `from` must not be empty: an empty text is found at every position and the loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Continues behind the inserted text, so a replacement that contains `from` is not replaced
    // again.
    pos += to.size();
  }
}

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece. The
// pieces are views into `s`, which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// The start of the operand that ends just before `end`: identifiers, dots,
// bracketed and parenthesised groups and quoted texts.
size_t OperandStart(const std::string& s, size_t end) {
  // Walks backwards from `end`. For "x + a.b[0].get(k)" with `end` at 10, it jumps over "[0]" to
  // 7, steps over "a.b" to 4 and stops at the blank, so the operand is "a.b[0]". A result equal to
  // `end` means there is no operand.
  size_t j = end;
  while (j > 0) {
    char c = s[j - 1];
    if (IsIdentChar(c) || c == '.') {
      --j;
    } else if (c == ')' || c == ']') {
      char open = c == ')' ? '(' : '[';
      int depth = 0;
      size_t k = j;
      bool found = false;
      while (k > 0) {
        char d = s[--k];
        if (d == c) ++depth;
        // The scan begins on the closing bracket itself, which raises the depth to 1, so the depth
        // returns to 0 at its partner and not at an inner opener.
        if (d == open && --depth == 0) {
          found = true;
          break;
        }
      }
      // A closer without an opener ends the operand just behind it.
      if (!found) break;
      j = k;
    } else if (c == '\'' || c == '"') {
      // A quote at index 0 has no partner before it, and `j - 2` would wrap around.
      if (j < 2) break;
      size_t k = s.rfind(c, j - 2);
      if (k == std::string::npos) break;
      j = k;
    } else {
      break;
    }
  }
  return j;
}

// The index of the ")" closing the "(" at `open`, outside quoted texts.
size_t MatchingClose(const std::string& s, size_t open) {
  // `open` must index a "(", which brings the depth to 1. In "(')', a)" the quoted ")" is passed
  // over and the result is 7.
  int depth = 0;
  char quote = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == '\\') {
        // Skips the escaped character, so a backslashed quote does not end the quoted text.
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

Result<std::string> ConvertGroovyToCel(std::string_view text) {
  // The tests below run in order and the first match takes the whole text; its result is not
  // passed on to the later ones.
  std::string t = Trim(text);
  if (t.find("def ") != std::string::npos &&
      t.find("return ") != std::string::npos) {
    return ConvertDefReturnPattern(t);
  }
  if (t.find("helper.select(") != std::string::npos) {
    return ConvertHelperSelectPattern(t);
  }
  if (t.find('[') != std::string::npos) return ConvertGroovyArrayMapLiterals(t);
  // One quote character alone is both front and back, so the size test is what keeps `size() - 2`
  // from wrapping.
  if (t.size() >= 2 && ((t.front() == '\'' && t.back() == '\'') ||
                        (t.front() == '"' && t.back() == '"'))) {
    return t.substr(1, t.size() - 2);
  }
  return t;
}

// Reduces "def x = doc.id; return x" to "doc.id". With several def or return pieces the last of
// each counts, and other pieces are ignored.
Result<std::string> ConvertDefReturnPattern(std::string_view text) {
  std::string definition, ret;
  bool has_def = false, has_ret = false;
  for (std::string_view piece : Split(text, ';')) {
    std::string p = Trim(piece);
    if (p.starts_with("def ")) {
      definition = p;
      has_def = true;
    } else if (p.starts_with("return ")) {
      ret = p;
      has_ret = true;
    }
  }
  if (!has_def) {
    return Fail("no def statement found in expression: " + std::string(text));
  }
  // Splits at the first "=", so "def ok = a == b" keeps "a == b" whole.
  size_t eq = definition.find('=');
  if (eq == std::string::npos) {
    return Fail("invalid def statement format: " + definition);
  }
  std::string name = Trim(definition.substr(0, eq));
  // Tests for "def" without its blank because Trim has removed it when no name stands before the
  // "=".
  if (name.starts_with("def")) name = Trim(std::string_view(name).substr(3));
  std::string expr = Trim(definition.substr(eq + 1));
  if (has_ret) {
    std::string_view rest = ret;
    rest.remove_prefix(6);  // "return"
    // The return may name just the defined variable; "return x + 1" is refused. A missing return
    // is accepted.
    if (Trim(rest) != name) {
      return Fail("complex return statement not supported yet: " + ret);
    }
  }
  return expr;
}

Result<std::string> ConvertHelperSelectPattern(std::string_view text) {
  constexpr std::string_view kCall = "helper.select(";
  // Relies on the text holding the call, which ConvertGroovyToCel checks beforehand.
  size_t start = text.find(kCall) + kCall.size();
  // Starts at 1 because `start` is already behind the opening parenthesis.
  int depth = 1;
  size_t i = start;
  for (; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) break;
  }
  if (depth != 0) {
    return Fail("unmatched parentheses in helper.select call: " +
                std::string(text));
  }
  std::string arg = Trim(text.substr(start, i - start));
  size_t dot = arg.find('.');
  // Splits at the first dot: "doc.owner.name" gives helper_select_field(helper, doc,
  // "owner.name"). An argument with a double quote is passed on unsplit, as its dot may belong to
  // a quoted text.
  if (dot != std::string::npos && arg.find('"') == std::string::npos) {
    return "helper_select_field(helper, " + arg.substr(0, dot) + ", \"" +
           arg.substr(dot + 1) + "\")";
  }
  return "helper_select(helper, " + arg + ")";
}

std::string ConvertGroovyArrayMapLiterals(std::string_view text) {
  std::string joined;
  bool first = true;
  for (std::string_view line : Split(text, '\n')) {
    std::string_view trimmed = TrimSpace(line);
    if (trimmed.empty() || trimmed.starts_with("//")) continue;
    if (!first) joined += '\n';
    joined += line;
    first = false;
  }
  // Must come before the ".first()" step: "a?.first()" turns into "a.first()" and then "a[0]",
  // while the other order would leave "a?[0]".
  ReplaceAll(joined, "?.", ".");
  ReplaceAll(joined, ".first()", "[0]");
  return ConvertGroovyMapSyntax(joined);
}

// Turns "[a: 1]" into "{"a": 1}" and leaves lists and index brackets as they are.
std::string ConvertGroovyMapSyntax(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[' && i + 1 < text.size()) {
      int depth = 1;
      size_t close = std::string_view::npos;
      for (size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == '[') {
          ++depth;
        } else if (text[j] == ']') {
          if (depth == 1) {
            close = j;
            break;
          }
          --depth;
        }
      }
      if (close != std::string_view::npos) {
        std::string_view inner = text.substr(i + 1, close - i - 1);
        if (LooksLikeMap(inner)) {
          out += '{';
          out += ConvertMapContent(inner);
          out += '}';
          i = close + 1;
          continue;
        }
      }
    }
    // A bracket that is no map, or has no partner, is copied alone and the scan goes on inside it,
    // so "[[a: 1]]" still becomes "[{"a": 1}]".
    out += text[i];
    ++i;
  }
  return out;
}

bool LooksLikeMap(std::string_view inner) {
  std::string_view s = TrimSpace(inner);
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A nested opener ahead of the first key means a list of groups; in "a: [1]" the colon comes
    // first and the text counts as a map.
    if (c == '[' || c == '{') return false;
    if (c == ':' && i > 0) {
      size_t j = i;
      while (j > 0 && IsBlank(s[j - 1])) --j;
      if (j > 0 && IsIdentChar(s[j - 1])) return true;
    }
  }
  return false;
}

std::string ConvertMapContent(std::string_view inner) {
  std::string out;
  size_t i = 0;
  while (i < inner.size()) {
    char c = inner[i];
    if (!IsIdentChar(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < inner.size() && IsIdentChar(inner[end])) ++end;
    std::string_view ident = inner.substr(i, end - i);
    size_t next = end;
    while (next < inner.size() && IsBlank(inner[next])) ++next;
    // Blanks may stand between key and colon: "a : b" becomes "a": b, with the value left
    // unquoted.
    if (next < inner.size() && inner[next] == ':') {
      out += '"';
      out += ident;
      out += "\":";
      i = next + 1;
    } else {
      out += ident;
      i = next;
    }
  }
  return out;
}

std::string ConvertMethodCallsToFunctions(std::string_view text) {
  constexpr std::string_view kFeatures = ".getDataFeatures()";
  constexpr std::string_view kGet = ".get(";
  std::string s(text);
  char quote = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (quote != 0) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      ++i;
      continue;
    }
    // The longer name is tested first, and `compare` clips at the end of the text, so a short tail
    // simply does not match.
    bool features = s.compare(i, kFeatures.size(), kFeatures) == 0;
    bool get = !features && s.compare(i, kGet.size(), kGet) == 0;
    size_t start = (features || get) ? OperandStart(s, i) : i;
    if (start == i) {
      ++i;
      continue;
    }
    std::string operand = s.substr(start, i - start);
    if (features) {
      s.replace(start, i + kFeatures.size() - start,
                "getDataFeatures(" + operand + ")");
      // Resumes on the inserted ")", so a chained call takes the rewritten one as its operand:
      // "a.getDataFeatures().get(k)" ends as "get(getDataFeatures(a), k)".
      i = start + std::string_view("getDataFeatures(").size() + operand.size();
    } else {
      size_t close = MatchingClose(s, i + kGet.size() - 1);
      if (close == std::string::npos) {
        ++i;
        continue;
      }
      std::string key = s.substr(i + kGet.size(), close - i - kGet.size());
      s.replace(start, close + 1 - start, "get(" + operand + ", " + key + ")");
      // Resumes on the comma before the key, so calls inside the key are rewritten too:
      // "a.get(b.get(c))" becomes "get(a, b.get(c))" and then "get(a, get(b, c))".
      i = start + std::string_view("get(").size() + operand.size();
    }
  }
  return s;
}

std::string ConvertSpelToCel(std::string_view text) {
  std::string s(text);
  const std::pair<std::string_view, std::string_view> names[] = {
      {"#metadata", "metadata"},   {"#dataObject", "dataObject"},
      {"#document", "document"},   {"#family", "family"},
      {"#attribute", "attribute"}, {"#value", "value"}};
  for (auto [from, to] : names) ReplaceAll(s, from, to);
  s = ConvertMethodCallsToFunctions(s);
  // Names outside the table still carry "#", and OperandStart stops at it, so "#x.get('k')" is
  // "#get(x, 'k')" by now and becomes "get(x, 'k')" here.
  if (s.find('#') != std::string::npos) std::erase(s, '#');
  return s;
}

}  // namespace morvix::service::cel

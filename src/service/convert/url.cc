/*
 * Splits an absolute URL into its parts and joins them again. ParseUrl checks the whole text with
 * CleanText, then cuts pieces off in a fixed order, each step relying on the delimiters already
 * removed; a failure returns nothing, not a partly filled Url. Parts keep their percent-escapes
 * undecoded, which is why ToString can write them back through Escape without doubling them.
 */
#include "service/convert/url.h"

#include <fmt/format.h>

namespace morvix::service::convert {
namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Control characters are refused anywhere; every "%" must start an escape.
bool CleanText(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
    // without this cast.
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // The length test comes first so that a cut-off escape is never read past the end: in "a%4", i
    // is 1 and 1 + 2 >= 3 fails it.
    if (c == '%' &&
        (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))) {
      return false;
    }
  }
  return true;
}

bool IsHostChar(char c) {
  return IsAlpha(c) || IsDigit(c) ||
         std::string_view("-._~!$&'()*+,;=%").find(c) !=
             std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    // "%" is left out, so "%20" stays "%20". UTF-8 is escaped byte by byte: "é" becomes "%C3%A9".
    if (u >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' ||
        c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}') {
      out += fmt::format("%{:02X}", u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<Url> ParseUrl(std::string_view text) {
  if (text.empty() || !CleanText(text)) return std::nullopt;
  Url url;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) {
    return std::nullopt;
  }
  for (char c : text.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
    url.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  std::string_view rest = text.substr(colon + 1);
  // The fragment goes before the query, since a "?" after "#" belongs to the fragment.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path =
      slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // The last "@" divides, so "a@b@c" gives userinfo "a@b" and host "c".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      url.port = std::string(after.substr(1));
    }
    // The brackets stay in the host, so ToString needs no special case for "[::1]".
    host = host.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      if (!IsHex(c) && c != ':' && c != '.') return std::nullopt;
    }
  } else {
    // With "a:b:80" the port is "80", and the colon left in "a:b" then fails IsHostChar.
    if (size_t p = host.rfind(':'); p != std::string_view::npos) {
      url.port = std::string(host.substr(p + 1));
      host = host.substr(0, p);
    }
    for (char c : host) {
      if (!IsHostChar(c)) return std::nullopt;
    }
  }
  for (char c : url.port) {
    if (!IsDigit(c)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  url.host = std::string(host);
  return url;
}

std::string Url::ToString() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (!port.empty()) out += ":" + port;
  out += Escape(path);
  // A query that is present but empty still writes its "?", unlike an empty port, whose ":" is
  // dropped.
  if (query) out += "?" + Escape(*query);
  if (fragment) out += "#" + Escape(*fragment);
  return out;
}

}  // namespace morvix::service::convert

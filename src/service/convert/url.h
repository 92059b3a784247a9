// A small reader of absolute URLs (RFC 3986 syntax): scheme, authority with
// optional user information and port, path, query and fragment.
#ifndef MORVIX_SERVICE_CONVERT_URL_H_
#define MORVIX_SERVICE_CONVERT_URL_H_

#include <optional>
#include <string>
#include <string_view>

namespace morvix::service::convert {

struct Url {
  std::string scheme;  // lower case
  std::string userinfo;
  std::string host;
  std::string port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The URL written out again: spaces and bytes outside ASCII in the path,
  // query and fragment percent-encoded.
  std::string ToString() const;
};

// Nothing when the text is no URL with a scheme and a host: control
// characters, a bad percent-escape, a bad scheme, host or port all fail.
std::optional<Url> ParseUrl(std::string_view text);

}  // namespace morvix::service::convert

#endif  // MORVIX_SERVICE_CONVERT_URL_H_

// Strict reader of RFC 3986 URIs and of form-encoded query strings.
//
// Links reach the launcher from web pages, so nothing here repairs a text: a byte that the
// generic syntax does not allow where it stands fails the whole parse. Components are kept as
// written (percent escapes are not decoded); only parseFormQuery decodes.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qav {

// A text that is not a URI, or a query whose pairs do not decode.
// `offset` is the byte position in the parsed text where reading stopped: the first byte that is
// not allowed where it stands, or the text's size when the text ended too early. For a key or
// value of a query whose decoded bytes are not UTF-8, it is the position where that key or value
// begins.
struct UriParseError : std::runtime_error {
  std::size_t offset;
  UriParseError(const std::string& what, std::size_t offset);
};

// What the host of an authority is. An IPv4 address is told apart from a reg-name that merely
// looks like one ("01.2.3.4", "256.1.1.1" are reg-names).
enum class HostKind { none, regName, ipv4, ipv6, ipFuture };

struct Uri {
  std::string scheme;  // as written; empty only for a relative reference
  std::optional<std::string> userinfo;
  // nullopt when there is no authority ("//" missing); otherwise the host as written, possibly
  // empty. IP literals are held without their brackets: "[::1]" gives "::1" with HostKind::ipv6.
  std::optional<std::string> host;
  HostKind hostKind = HostKind::none;
  std::optional<std::string> port;  // digits only, possibly empty ("h:" has an empty port)
  std::string path;
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#'
};

// Reads an absolute URI: scheme ":" hier-part ["?" query] ["#" fragment].
// Throws UriParseError for a relative reference and for anything RFC 3986 rejects, including
// IP literals with a zone identifier.
Uri parseUri(std::string_view text);

// Reads a URI-reference: an absolute URI or a relative reference (then `scheme` is empty).
Uri parseUriReference(std::string_view text);

using QueryMap = std::map<std::string, std::string>;

// Reads a query as application/x-www-form-urlencoded pairs: split at every '&', each pair at its
// first '='; '+' becomes a blank, then percent escapes are decoded. A pair without '=' gives the
// empty value; empty pairs and pairs that begin with '=' are skipped; of a repeated key the last
// pair counts; keys are kept exactly, letter case included.
// Throws UriParseError for a malformed percent escape and for a key or value whose decoded bytes
// are not well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): such a
// value cannot be handed on as text without changing it.
QueryMap parseFormQuery(std::string_view query);

}  // namespace qav

// Reader of the links that web pages hand to the launcher, and of their form-encoded queries.
//
// Browsers pass a link of a scheme they do not know on as their URL parser serialises it, so a
// link is read the way that parser reads a URL of a scheme without special rules, whatever its
// scheme: brackets, '|', '{', '}', '^', '\', the backtick, blanks and raw non-ASCII in the path,
// query and fragment are taken as they stand, and a '%' that does not begin an escape is a '%'.
// Every text of RFC 3986's generic syntax stays readable, including the ones that parser refuses
// (an empty host with user information or a port, a port above 65535, an IPvFuture literal).
// Anything that could reach the game client changed stays refused: control characters, bytes
// that are not UTF-8, and (in formText) a value the client would get whose escapes decode to
// bytes that are not UTF-8. Components are kept as written (percent escapes are not decoded);
// only the form-query readers decode.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qav {

// A text that is not a link, or a query value that does not decode to text. what() says why in
// words a user can read after "not a valid address: ".
// `offset` is the byte position in the parsed text where reading stopped: the first byte that is
// not allowed where it stands, or the text's size when the text ended too early. For a query
// value whose decoded bytes are not UTF-8, it is the position in the query where that value
// begins.
struct UriParseError : std::runtime_error {
  std::size_t offset;
  UriParseError(const std::string& what, std::size_t at);
};

// What the host of an authority is. An IPv4 address is told apart from a reg-name that merely
// looks like one ("01.2.3.4", "256.1.1.1" are reg-names).
enum class HostKind { none, regName, ipv4, ipv6, ipFuture };

struct Uri {
  std::string scheme;                   // as written, never empty
  std::optional<std::string> userinfo;  // everything before the authority's last '@'
  // nullopt when there is no authority ("//" missing); otherwise the host as written, possibly
  // empty. IP literals are held without their brackets: "[::1]" gives "::1" with HostKind::ipv6.
  std::optional<std::string> host;
  HostKind hostKind = HostKind::none;
  std::optional<std::string> port;  // digits only, possibly empty ("h:" has an empty port)
  std::string path;
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#', may itself hold '#'
};

// Reads a link: scheme ":" then, after "//", an authority, then a path, "?" query, "#" fragment.
// Blanks around the link are dropped. Throws UriParseError for a text without a scheme; for any
// control character (U+0000 to U+001F, wherever it stands); for bytes that are not UTF-8, and for
// a raw U+FFFD (the trace of a character lost on the way; escaped, it reads); for a host holding
// a blank or one of # / : < > ? @ [ \ ] ^ | outside an IP literal; for an IP literal that is
// neither an IPv6 address nor an IPvFuture (zone identifiers included); and for a port that is
// not all digits.
Uri parseUri(std::string_view whole);

using QueryMap = std::map<std::string, std::string>;

// One value of a form-encoded query: its decoded bytes, not yet judged as text, and the position
// in the query where it begins.
struct FormValue {
  std::string bytes;
  std::size_t offset = 0;
};

// Reads a query as application/x-www-form-urlencoded pairs: split at every '&', each pair at its
// first '='; '+' becomes a blank, then "%" with two hex digits is decoded and any other '%' is
// kept. A pair without '=' gives the empty value; empty pairs and pairs that begin with '=' are
// skipped; of a repeated key the last pair counts; keys are kept exactly, letter case included.
// Nothing is judged as text here, so a pair nobody asks for cannot spoil the query: a key whose
// bytes are not UTF-8 simply equals no key that is text. Never throws.
std::map<std::string, FormValue> readFormPairs(std::string_view query);

// The value as text. Throws UriParseError at the value's offset when its decoded bytes are not
// well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): such a value
// cannot be handed on as text without changing it.
std::string formText(const FormValue& value);

// The pairs of readFormPairs whose key and value are both text; the others are left out. Of a
// repeated key the last pair counts even when it is the one left out. Never throws.
QueryMap parseFormQuery(std::string_view query);

}  // namespace qav

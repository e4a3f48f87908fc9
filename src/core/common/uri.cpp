#include "common/uri.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/utf8.h"

namespace qav {

UriParseError::UriParseError(const std::string& what, std::size_t at)
    : std::runtime_error(what), offset(at) {}

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != npos; }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }
bool isUserinfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }

// Bytes that no host outside brackets may hold (control characters never get this far). '#', '/'
// and '?' end the authority and the last '@' ends the user information, so those four never
// reach this test; they stay listed so that the whole set is in one place.
bool isForbiddenInHost(char c) { return std::string_view(" #/:<>?@[\\]^|").find(c) != npos; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// dec-octet: 0-255 in decimal without leading zeros.
bool isDecOctet(std::string_view s) {
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return false;
  int value = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// Splits at every `separator`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(separator, start);
    pieces.push_back(s.substr(start, end == npos ? npos : end - start));
    if (end == npos) return pieces;
    start = end + 1;
  }
}

bool isIpv4Address(std::string_view s) {
  std::vector<std::string_view> octets = split(s, '.');
  if (octets.size() != 4) return false;
  return std::ranges::all_of(octets, isDecOctet);
}

bool isH16(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  return std::ranges::all_of(s, isHexDigit);
}

// Counts the 16-bit pieces of one side of an IPv6 address ("1:2:3"); an IPv4 address may close
// the last side and counts as two. Returns -1 when the text is no such list.
int countIpv6Pieces(std::string_view s, bool mayEndInIpv4) {
  if (s.empty()) return 0;
  std::vector<std::string_view> pieces = split(s, ':');
  int count = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    bool last = i + 1 == pieces.size();
    if (isH16(pieces[i])) {
      count += 1;
    } else if (last && mayEndInIpv4 && isIpv4Address(pieces[i])) {
      count += 2;
    } else {
      return -1;
    }
  }
  return count;
}

// IPv6address of RFC 3986: eight pieces, or fewer with one "::" standing for at least one
// zero piece. The nine alternatives of the grammar come down to that count. A second "::" (or a
// ":::") leaves an empty piece on one side, which no side may have.
bool isIpv6Address(std::string_view s) {
  std::size_t gap = s.find("::");
  if (gap == npos) return countIpv6Pieces(s, true) == 8;
  int before = countIpv6Pieces(s.substr(0, gap), false);
  int after = countIpv6Pieces(s.substr(gap + 2), true);
  return before >= 0 && after >= 0 && before + after <= 7;
}

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIpvFuture(std::string_view s) {
  if (s.empty() || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t dot = s.find('.');
  if (dot == npos || dot == 1 || dot + 1 == s.size()) return false;
  for (std::size_t i = 1; i < dot; ++i) {
    if (!isHexDigit(s[i])) return false;
  }
  for (std::size_t i = dot + 1; i < s.size(); ++i) {
    if (!isUserinfoChar(s[i])) return false;
  }
  return true;
}

// One code point's worth of bytes at `at`, or 0 when the bytes there are not UTF-8.
std::size_t utf8SequenceAt(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > s.size() || !isValidUtf8(s.substr(at, length))) return 0;
  return length;
}

// A link carries text only: a control character could split or bend an argument of the client,
// and bytes that are not UTF-8 could only be passed on replaced.
void expectPlainText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      throw UriParseError(std::string("it holds a control character (") + hex + ")", i);
    }
    std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) throw UriParseError("it holds bytes that are not UTF-8 text", i);
    // A raw U+FFFD is what a conversion on the way leaves for a character it could not carry
    // (a lone UTF-16 surrogate on Windows); passing it on would hand the client a replaced
    // character. Browsers escape non-ASCII, so a real one arrives as %EF%BF%BD and still reads.
    if (text.substr(i, length) == "\xEF\xBF\xBD") {
      throw UriParseError("it holds U+FFFD, a character lost before the link arrived", i);
    }
    i += length;
  }
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by ':'. Returns the position after
// the ':'.
std::size_t parseScheme(std::string_view text, std::size_t pos, Uri& uri) {
  if (pos == text.size() || !isAlpha(text[pos])) {
    throw UriParseError("it does not begin with a scheme such as \"qav:\"", pos);
  }
  std::size_t end = pos + 1;
  while (end < text.size() && isSchemeChar(text[end])) ++end;
  if (end == text.size() || text[end] != ':') {
    throw UriParseError(
        "it does not begin with a scheme such as \"qav:\" (letters, digits, '+', '-' or '.' "
        "before the ':')",
        end);
  }
  uri.scheme = text.substr(pos, end - pos);
  return end + 1;
}

// The host, with its port, of an authority; `base` is its position in the whole text.
void parseHostPort(std::string_view s, std::size_t base, Uri& uri) {
  // The port begins at the first ':' that is not inside brackets.
  std::size_t portColon = s.size();
  for (std::size_t i = 0, depth = 0; i < s.size(); ++i) {
    if (s[i] == '[') depth = 1;
    if (s[i] == ']') depth = 0;
    if (s[i] == ':' && depth == 0) {
      portColon = i;
      break;
    }
  }
  std::string_view host = s.substr(0, portColon);
  if (!host.empty() && host[0] == '[') {
    if (host.back() != ']' || host.size() < 2) {
      std::size_t close = host.find(']');
      throw UriParseError(close == npos
                              ? "its host opens an IP address with '[' and never closes it"
                              : "only a port may follow an IP address in brackets",
                          base + (close == npos ? host.size() : close + 1));
    }
    std::string_view literal = host.substr(1, host.size() - 2);
    if (isIpv6Address(literal)) {
      uri.hostKind = HostKind::ipv6;
    } else if (isIpvFuture(literal)) {
      uri.hostKind = HostKind::ipFuture;
    } else {
      throw UriParseError("its host is not a valid IP address in brackets", base + 1);
    }
    uri.host = literal;
  } else {
    for (std::size_t i = 0; i < host.size(); ++i) {
      if (isForbiddenInHost(host[i])) {
        throw UriParseError(std::string("its host holds '") + host[i] + "', which no host may hold",
                            base + i);
      }
    }
    uri.host = host;
    uri.hostKind = isIpv4Address(host) ? HostKind::ipv4 : HostKind::regName;
  }
  if (portColon == s.size()) return;
  std::string_view port = s.substr(portColon + 1);
  for (std::size_t i = 0; i < port.size(); ++i) {
    if (!isDigit(port[i])) {
      throw UriParseError("its port holds something other than digits", base + portColon + 1 + i);
    }
  }
  uri.port = port;
}

// One key or value of a form-encoded query, as bytes.
std::string decodeFormComponent(std::string_view s) {
  std::string decoded;
  decoded.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      decoded += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && isHexDigit(s[i + 1]) && isHexDigit(s[i + 2])) {
      decoded += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      decoded += s[i];  // a '%' that begins no escape stays a '%'
    }
  }
  return decoded;
}

}  // namespace

Uri parseUri(std::string_view whole) {
  // Blanks around a link are no part of it (a pasted or quoted link often carries them).
  std::size_t begin = whole.find_first_not_of(' ');
  if (begin == npos) begin = whole.size();
  std::size_t end = whole.find_last_not_of(' ') + 1;  // npos + 1 == 0
  if (end < begin) end = begin;
  expectPlainText(whole);
  const std::string_view text = whole.substr(0, end);

  Uri uri;
  std::size_t pos = parseScheme(text, begin, uri);

  if (text.substr(pos, 2) == "//") {
    pos += 2;
    std::size_t authorityEnd = std::min(text.find_first_of("/?#", pos), text.size());
    std::string_view authority = text.substr(pos, authorityEnd - pos);
    std::size_t at = authority.rfind('@');
    if (at != npos) {
      uri.userinfo = authority.substr(0, at);
      parseHostPort(authority.substr(at + 1), pos + at + 1, uri);
    } else {
      parseHostPort(authority, pos, uri);
    }
    pos = authorityEnd;
  }

  std::size_t pathEnd = std::min(text.find_first_of("?#", pos), text.size());
  uri.path = text.substr(pos, pathEnd - pos);
  pos = pathEnd;

  if (pos < text.size() && text[pos] == '?') {
    std::size_t queryEnd = std::min(text.find('#', pos), text.size());
    uri.query = text.substr(pos + 1, queryEnd - pos - 1);
    pos = queryEnd;
  }

  if (pos < text.size()) uri.fragment = text.substr(pos + 1);  // text[pos] == '#'
  return uri;
}

std::map<std::string, FormValue> readFormPairs(std::string_view query) {
  std::map<std::string, FormValue> pairs;
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = std::min(query.find('&', start), query.size());
    std::string_view pair = query.substr(start, end - start);
    if (!pair.empty() && pair[0] != '=') {
      std::size_t equals = pair.find('=');
      FormValue value{{}, end};
      if (equals != npos) {
        value = {decodeFormComponent(pair.substr(equals + 1)), start + equals + 1};
      }
      pairs.insert_or_assign(decodeFormComponent(pair.substr(0, equals)), std::move(value));
    }
    start = end + 1;
  }
  return pairs;
}

std::string formText(const FormValue& value) {
  if (!isValidUtf8(value.bytes)) {
    throw UriParseError("its query holds a value that does not decode to UTF-8 text", value.offset);
  }
  return value.bytes;
}

QueryMap parseFormQuery(std::string_view query) {
  QueryMap text;
  for (auto& [key, value] : readFormPairs(query)) {
    if (isValidUtf8(key) && isValidUtf8(value.bytes)) text.emplace(key, std::move(value.bytes));
  }
  return text;
}

}  // namespace qav

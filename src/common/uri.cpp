#include "common/uri.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/utf8.h"

namespace qav {

UriParseError::UriParseError(const std::string& what, std::size_t at)
    : std::runtime_error(what), offset(at) {}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Character classes of RFC 3986, section 2 and appendix A. Bytes of 0x80 and above belong to no
// class: a URI is ASCII, anything else must arrive percent-encoded.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != npos; }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

// What each component may hold besides percent escapes.
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }
bool isUserinfoChar(char c) { return isRegNameChar(c) || c == ':'; }
bool isPchar(char c) { return isUserinfoChar(c) || c == '@'; }
bool isPathChar(char c) { return isPchar(c) || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }  // fragments take the same

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Requires `part`, found at `base` in the whole text, to consist of bytes that `allowed` accepts
// and of well-formed percent escapes ("%" HEXDIG HEXDIG).
void expectChars(std::string_view part, std::size_t base, bool (*allowed)(char),
                 const char* component) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '%') {
      for (std::size_t k = 1; k <= 2; ++k) {
        if (i + k >= part.size() || !isHexDigit(part[i + k])) {
          throw UriParseError(std::string("malformed percent escape in the ") + component,
                              base + i + k);
        }
      }
      i += 2;
    } else if (!allowed(part[i])) {
      throw UriParseError(std::string("character not allowed in the ") + component, base + i);
    }
  }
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
  for (std::string_view octet : octets) {
    if (!isDecOctet(octet)) return false;
  }
  return true;
}

bool isH16(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s) {
    if (!isHexDigit(c)) return false;
  }
  return true;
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

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
void parseScheme(std::string_view s, Uri& uri) {
  if (s.empty()) throw UriParseError("missing scheme before ':'", 0);
  if (!isAlpha(s[0])) throw UriParseError("a scheme must begin with a letter", 0);
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!isSchemeChar(s[i])) throw UriParseError("character not allowed in the scheme", i);
  }
  uri.scheme = s;
}

// The host, with its port, of an authority; `base` is its position in the whole text.
void parseHostPort(std::string_view s, std::size_t base, Uri& uri) {
  std::size_t portColon;
  if (!s.empty() && s[0] == '[') {
    std::size_t close = s.find(']');
    if (close == npos) throw UriParseError("unclosed IP literal", base + s.size());
    std::string_view literal = s.substr(1, close - 1);
    if (isIpv6Address(literal)) {
      uri.hostKind = HostKind::ipv6;
    } else if (isIpvFuture(literal)) {
      uri.hostKind = HostKind::ipFuture;
    } else {
      throw UriParseError("invalid IP literal", base + 1);
    }
    uri.host = literal;
    portColon = close + 1;
    if (portColon < s.size() && s[portColon] != ':') {
      throw UriParseError("only a port may follow an IP literal", base + portColon);
    }
  } else {
    portColon = s.find(':');
    std::string_view host = s.substr(0, portColon);
    expectChars(host, base, isRegNameChar, "host");
    uri.host = host;
    uri.hostKind = isIpv4Address(host) ? HostKind::ipv4 : HostKind::regName;
  }
  if (portColon >= s.size()) return;
  std::string_view port = s.substr(portColon + 1);
  for (std::size_t i = 0; i < port.size(); ++i) {
    if (!isDigit(port[i])) {
      throw UriParseError("a port has digits only", base + portColon + 1 + i);
    }
  }
  uri.port = port;
}

// authority = [ userinfo "@" ] host [ ":" port ]
void parseAuthority(std::string_view s, std::size_t base, Uri& uri) {
  std::size_t at = s.find('@');
  if (at != npos) {
    std::string_view userinfo = s.substr(0, at);
    expectChars(userinfo, base, isUserinfoChar, "user information");
    uri.userinfo = userinfo;
    s.remove_prefix(at + 1);
    base += at + 1;
  }
  parseHostPort(s, base, uri);
}

// One key or value of a form-encoded query, found at `base` in the query.
std::string decodeFormComponent(std::string_view s, std::size_t base) {
  std::string decoded;
  decoded.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      decoded += ' ';
    } else if (s[i] == '%') {
      for (std::size_t k = 1; k <= 2; ++k) {
        if (i + k >= s.size() || !isHexDigit(s[i + k])) {
          throw UriParseError("malformed percent escape in the query", base + i + k);
        }
      }
      decoded += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      decoded += s[i];
    }
  }
  if (!isValidUtf8(decoded)) throw UriParseError("query text is not valid UTF-8", base);
  return decoded;
}

}  // namespace

Uri parseUriReference(std::string_view text) {
  Uri uri;
  std::size_t pos = 0;

  // A ':' before any of "/?#" ends a scheme: a relative reference may not have one in its
  // first segment, so there is nothing else it could be.
  std::size_t firstDelimiter = text.find_first_of(":/?#");
  if (firstDelimiter != npos && text[firstDelimiter] == ':') {
    parseScheme(text.substr(0, firstDelimiter), uri);
    pos = firstDelimiter + 1;
  }

  if (text.substr(pos, 2) == "//") {
    pos += 2;
    std::size_t end = std::min(text.find_first_of("/?#", pos), text.size());
    parseAuthority(text.substr(pos, end - pos), pos, uri);
    pos = end;
  }

  // With an authority the path is empty or begins with '/'; without one it cannot begin with
  // "//" (that would have been an authority). Either way its bytes are pchar and '/'.
  std::size_t pathEnd = std::min(text.find_first_of("?#", pos), text.size());
  uri.path = text.substr(pos, pathEnd - pos);
  expectChars(uri.path, pos, isPathChar, "path");
  pos = pathEnd;

  if (pos < text.size() && text[pos] == '?') {
    std::size_t queryEnd = std::min(text.find('#', pos), text.size());
    std::string_view query = text.substr(pos + 1, queryEnd - pos - 1);
    expectChars(query, pos + 1, isQueryChar, "query");
    uri.query = query;
    pos = queryEnd;
  }

  if (pos < text.size()) {  // text[pos] == '#'; a second '#' fails as a disallowed byte
    std::string_view fragment = text.substr(pos + 1);
    expectChars(fragment, pos + 1, isQueryChar, "fragment");
    uri.fragment = fragment;
  }
  return uri;
}

Uri parseUri(std::string_view text) {
  Uri uri = parseUriReference(text);
  if (uri.scheme.empty()) throw UriParseError("not an absolute URI: no scheme", 0);
  return uri;
}

QueryMap parseFormQuery(std::string_view query) {
  QueryMap pairs;
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = std::min(query.find('&', start), query.size());
    std::string_view pair = query.substr(start, end - start);
    if (!pair.empty() && pair[0] != '=') {
      std::size_t equals = pair.find('=');
      std::string key = decodeFormComponent(pair.substr(0, equals), start);
      std::string value;
      if (equals != npos) value = decodeFormComponent(pair.substr(equals + 1), start + equals + 1);
      pairs.insert_or_assign(std::move(key), std::move(value));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace qav

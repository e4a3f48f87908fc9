// The hostile links that test carriage rather than meaning: quotes, backslashes,
// blanks, controls, NUL and lengths, each of which must cross real processes
// intact (a later start's own argument or command line, the road it hands the
// link over, the client's argument list). What each link means is decided
// once, with fakes, in the core's link-meaning table; both front ends' hostile
// link tests run these rows through their real hand-off. Only the sizes of
// the roads differ between the systems, so they come in as limits.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/hostile_outcomes.h"

namespace qav::test_support::storm {

// How the link reaches the primary: as the one argument of a later start, or
// by the side road a later start takes for a link too long for its own start
// (the session bus on Linux, the hand-off message on Windows).
enum class Road { laterStart, sideRoad };

struct CarriageRow {
  std::string what;
  std::string link;
  Outcome outcome;
  std::vector<std::string> args = {};  // the client's arguments after its path
  Road road = Road::laterStart;
  std::string alertPart = {};  // text the "Runtime Error" message must hold
};

// What one system's roads and client starts can hold.
struct CarriageLimits {
  // The longest link a later start can be given: `prefix`, then as many 'a's as fit.
  std::function<std::string(const std::string& prefix)> longestForLaterStart;
  // The length, in characters, of the links only the side road carries.
  std::size_t sideRoadLength = 0;
  // Whether the client's own start holds an address as long as the longest later start's link.
  // On Linux both are one argument of a process; on Windows the client's command line holds its
  // path where the later start's holds the launcher's, and the test makes the client's longer.
  bool clientTakesLongestAddress = false;
  // Text of the "Runtime Error" message when the client's start is too long for the system.
  std::string tooLongAlert;
};

// A link of `length` characters (all ASCII): the prefix, 'a's, the suffix.
inline std::string filledLink(std::size_t length, const std::string& prefix,
                              const std::string& suffix = "") {
  return prefix + std::string(length - prefix.size() - suffix.size(), 'a') + suffix;
}

// The rows no system's limits shape. The core's link-meaning table starts
// from these too, so a row here is checked for its meaning with fakes as well.
inline std::vector<CarriageRow> fixedCarriageRows() {
  return {
      // Quotes, backslashes and blanks, escaped, in every field: the client's argument list (a
      // command line on Windows) must carry them through.
      {"quotes and backslashes in address and port",
       "qav://jackin?address=%22a%22%20%5C%22b%5C&port=%5C%5C%22%27",
       Outcome::client,
       {"-w", "\"a\" \\\"b\\", "-r", "\\\\\"'"}},
      {"quotes and trailing backslashes in mobUrl and player",
       "qav://battleonly?mobUrl=C%3A%5CGames+x%5C&player=%22+-w+evil+%22%5C",
       Outcome::client,
       {"-b", "--mobUrl", "C:\\Games x\\", "--player", "\" -w evil \"\\"}},
      {"only backslashes, an even and an odd run",
       "qav://jackin?address=%5C%5C&port=%5C",
       Outcome::client,
       {"-w", "\\\\", "-r", "\\"}},
      {"only quotes",
       "qav://jackin?address=%22%22&port=%22",
       Outcome::client,
       {"-w", "\"\"", "-r", "\""}},
      {"blanks and tabs at both ends",
       "qav://jackin?address=+a%09b+&port=%09",
       Outcome::client,
       {"-w", " a\tb ", "-r", "\t"}},
      {"apostrophes are allowed unescaped",
       "qav://jackin?address='x'&port='1'",
       Outcome::client,
       {"-w", "'x'", "-r", "'1'"}},
      {"plus is a blank, an escaped plus is a plus",
       "qav://jackin?address=a+b%2Bc&port=+",
       Outcome::client,
       {"-w", "a b+c", "-r", " "}},
      {"empty values and a key without '='",
       "qav://jackin?address&port=",
       Outcome::client,
       {"-w", "", "-r", ""}},
      {"empty mobUrl and player",
       "qav://battleonly?mobUrl=&player=",
       Outcome::client,
       {"-b", "--mobUrl", "", "--player", ""}},
      {"option-like values are data",
       "qav://jackin?address=--help&port=-r",
       Outcome::client,
       {"-w", "--help", "-r", "-r"}},
      {"percent signs are not expanded",
       "qav://jackin?address=%25PATH%25&port=%25%25",
       Outcome::client,
       {"-w", "%PATH%", "-r", "%%"}},
      {"shell characters are data",
       "qav://jackin?address=a%26b%7Cc%5Ed%3Ce%3E&port=(1)",
       Outcome::client,
       {"-w", "a&b|c^d<e>", "-r", "(1)"}},
      {"non-ASCII, beyond the BMP too",
       "qav://battleonly?mobUrl=%C3%BC%E2%9C%93&player=%F0%9F%8E%AE+%E2%80%AE",
       Outcome::client,
       {"-b", "--mobUrl", "\xC3\xBC\xE2\x9C\x93", "--player", "\xF0\x9F\x8E\xAE \xE2\x80\xAE"}},
      {"escaped control characters arrive as they are",
       "qav://jackin?address=%01%09%0A%0D%1B%7F&port=%E2%80%AE1",
       Outcome::client,
       {"-w", "\x01\t\n\r\x1b\x7f", "-r", "\u202e1"}},
      {"NUL in a key that is not read",
       "qav://jackin?address=1&port=2&n%00te=%00",
       Outcome::client,
       {"-w", "1", "-r", "2"}},

      // Unescaped quotes, backslashes, blanks and the rest that browsers hand over raw: the
      // later start's own argument (its command line on Windows) must carry them intact.
      {"raw brackets in address, as browsers send them",
       "qav://jackin?address=[::1]&port=7777",
       Outcome::client,
       {"-w", "[::1]", "-r", "7777"}},
      {"raw | { } ^ \\ and backtick in player",
       "qav://battleonly?mobUrl=m&player=a|b{c}^d\\e`f",
       Outcome::client,
       {"-b", "--mobUrl", "m", "--player", "a|b{c}^d\\e`f"}},
      {"raw quote in a value",
       "qav://jackin?address=\"1\"&port=2",
       Outcome::client,
       {"-w", "\"1\"", "-r", "2"}},
      {"raw quote at the end",
       "qav://jackin?address=1&port=2\"",
       Outcome::client,
       {"-w", "1", "-r", "2\""}},
      {"raw quote in the host names no action", "qav://jack\"in?address=1&port=2",
       Outcome::noAction},
      {"raw backslash in mobUrl",
       "qav://battleonly?mobUrl=C:\\x&player=p",
       Outcome::client,
       {"-b", "--mobUrl", "C:\\x", "--player", "p"}},
      {"raw backslashes before a quote",
       "qav://jackin?address=\\\\\"&port=2",
       Outcome::client,
       {"-w", "\\\\\"", "-r", "2"}},
      {"raw trailing backslash",
       "qav://jackin?address=1&port=2\\",
       Outcome::client,
       {"-w", "1", "-r", "2\\"}},
      {"raw trailing backslashes", "qav://news?x=1\\\\\\", Outcome::noAction},
      {"raw DEL", "qav://jackin?address=1&port=\x7f", Outcome::client, {"-w", "1", "-r", "\x7f"}},
      {"raw blank", "qav://jackin?address=1 2&port=3", Outcome::client, {"-w", "1 2", "-r", "3"}},
      {"raw non-ASCII",
       "qav://jackin?address=\xC3\xBC&port=1",
       Outcome::client,
       {"-w", "\xC3\xBC", "-r", "1"}},
      {"raw letter beyond the BMP",
       "qav://jackin?address=\xF0\x9F\x8E\xAE&port=1",
       Outcome::client,
       {"-w", "\xF0\x9F\x8E\xAE", "-r", "1"}},

      // Control characters the reader rejects must still reach it unchanged, to be rejected.
      {"raw tab", "qav://jackin?address=1\t&port=2", Outcome::rejected},
      {"raw line feed", "qav://jackin?address=1\n&port=2", Outcome::rejected},
      {"raw escape", "qav://battleonly?mobUrl=\x1b[2J&player=p", Outcome::rejected},

      // NUL: the start is refused with a message rather than giving the client a cut argument.
      {"NUL in address",
       "qav://jackin?address=%00&port=1",
       Outcome::runtimeError,
       {},
       Road::laterStart,
       "NUL"},
      {"NUL inside port",
       "qav://jackin?address=1&port=1%002",
       Outcome::runtimeError,
       {},
       Road::laterStart,
       "NUL"},
      {"NUL in mobUrl",
       "qav://battleonly?mobUrl=%00&player=p",
       Outcome::runtimeError,
       {},
       Road::laterStart,
       "NUL"},
      {"NUL at the end of player",
       "qav://battleonly?mobUrl=m&player=p%00",
       Outcome::runtimeError,
       {},
       Road::laterStart,
       "NUL"},
  };
}

inline std::vector<CarriageRow> carriageRows(const CarriageLimits& limits) {
  std::vector<CarriageRow> rows = fixedCarriageRows();

  // The longest links a later start can be given.
  const std::string mobUrl = "\"" + std::string(4000, 'm') + "\\";
  rows.push_back({"the longest link a later start holds, with an ignored key",
                  limits.longestForLaterStart("qav://battleonly?mobUrl=%22" +
                                              std::string(4000, 'm') + "%5C&player=p+q&junk="),
                  Outcome::client,
                  {"-b", "--mobUrl", mobUrl, "--player", "p q"}});
  const std::string addressLast = "qav://jackin?port=%22long%22&address=";
  const std::string longest = limits.longestForLaterStart(addressLast);
  if (limits.clientTakesLongestAddress) {
    rows.push_back({"the longest link a later start holds, all of it the address",
                    longest,
                    Outcome::client,
                    {"-w", longest.substr(addressLast.size()), "-r", "\"long\""}});
  } else {
    rows.push_back({"the longest link a later start holds, all of it the address",
                    longest,
                    Outcome::runtimeError,
                    {},
                    Road::laterStart,
                    limits.tooLongAlert});
  }

  // Longer than a later start can be given: only the side road carries it.
  const std::size_t length = limits.sideRoadLength;
  const std::string field(length / 16, 'f');
  rows.push_back(
      {"a side-road link of ignored key around two long fields",
       filledLink(length, "qav://battleonly?mobUrl=" + field + "&player=" + field + "&junk="),
       Outcome::client,
       {"-b", "--mobUrl", field, "--player", field},
       Road::sideRoad});
  rows.push_back({"a side-road link of ignored key behind short fields",
                  filledLink(length, "qav://jackin?address=far&port=%22x%22&junk="),
                  Outcome::client,
                  {"-w", "far", "-r", "\"x\""},
                  Road::sideRoad});
  rows.push_back({"a side-road-sized address: more than the client's start holds",
                  filledLink(length, "qav://jackin?port=1&address="),
                  Outcome::runtimeError,
                  {},
                  Road::sideRoad,
                  limits.tooLongAlert});
  rows.push_back({"a side-road-sized link of no action",
                  filledLink(length, "qav://news?x="),
                  Outcome::noAction,
                  {},
                  Road::sideRoad});
  rows.push_back({"a side-road-sized link the reader rejects at its end",
                  filledLink(length, "qav://jackin?port=1&address=", "\n"),
                  Outcome::rejected,
                  {},
                  Road::sideRoad});
  rows.push_back({"a side-road-sized jackin link without port",
                  filledLink(length, "qav://jackin?address="),
                  Outcome::malformedJackin,
                  {},
                  Road::sideRoad});
  return rows;
}

}  // namespace qav::test_support::storm

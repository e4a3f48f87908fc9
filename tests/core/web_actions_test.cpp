// From a link's text to an action: which links name which action, which fail and how.
#include "common/web_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace qav {
namespace {

// Both texts are compared whole with what the parser throws, so a change of wording there has to
// be made here too. One text serves whichever field is missing, since it names the pair: a link
// without `port` and one without `address` expect the same message.
constexpr const char* kJackinMessage = "Fields `address` and `port` are required";
constexpr const char* kBattleMessage = "Fields `mobUrl` and `player` are required";

// The five ways a parse can end. The first two return an action of that type, noAction returns a
// null pointer without throwing, actionError means a WebActionError was thrown and uriError a
// UriParseError.
enum class Outcome { jackin, battleOnly, noAction, actionError, uriError };

// What `first` and `second` mean depends on `outcome`. Their empty defaults let noAction and
// uriError rows stop after the outcome, where neither field is read.
struct Row {
  const char* why;
  // A C string ends at its first NUL, so a link with an embedded NUL cannot be written as a row
  // here.
  const char* link;
  Outcome outcome;
  std::string first = {};   // address or mobUrl; for actionError, the message
  std::string second = {};  // port or player
};

// The rows fix an order of checks: the host picks the action, then both keys must be present, then
// the values must decode. So `address=%FF` without a port is an actionError, but with `port=1` it
// is a uriError. Keys are matched after decoding and the last copy counts: in
// `address=a&port=1&%61ddress=b`, %61 is 'a', so the address becomes "b". In a value '+' and %20
// both turn into a blank, while %2B stays a plus sign.
const Row kRows[] = {
    {"plain jackin", "qav://jackin?address=10.0.0.1&port=7777", Outcome::jackin, "10.0.0.1",
     "7777"},
    {"host in capitals", "qav://JACKIN?address=a&port=1", Outcome::jackin, "a", "1"},
    {"host in mixed case, '/' path", "qav://JackIn/?address=a&port=1", Outcome::jackin, "a", "1"},
    {"plain battleonly", "qav://battleonly?mobUrl=m&player=p", Outcome::battleOnly, "m", "p"},
    {"battleonly in mixed case", "qav://BattleOnly/?mobUrl=m&player=p", Outcome::battleOnly, "m",
     "p"},

    {"jackin without port", "qav://jackin?address=a", Outcome::actionError, kJackinMessage},
    {"jackin without address", "qav://jackin/?port=1", Outcome::actionError, kJackinMessage},
    {"jackin without query", "qav://jackin", Outcome::actionError, kJackinMessage},
    {"jackin with empty query", "qav://jackin/?", Outcome::actionError, kJackinMessage},
    {"battleonly without player", "qav://battleonly?mobUrl=m", Outcome::actionError,
     kBattleMessage},
    {"battleonly without mobUrl", "qav://battleonly?player=p", Outcome::actionError,
     kBattleMessage},
    {"battleonly with jackin's keys", "qav://battleonly?address=a&port=1", Outcome::actionError,
     kBattleMessage},
    {"keys in another case", "qav://jackin?Address=a&PORT=1", Outcome::actionError, kJackinMessage},
    {"mobUrl in another case", "qav://battleonly?mobURL=m&player=p", Outcome::actionError,
     kBattleMessage},
    {"'+' makes another key", "qav://jackin?address+=a&port=1", Outcome::actionError,
     kJackinMessage},
    {"'='-led pair is no key", "qav://jackin?=address&port=1", Outcome::actionError,
     kJackinMessage},
    {"fragment is not query", "qav://jackin?address=a#port=1", Outcome::actionError,
     kJackinMessage},

    {"empty values", "qav://jackin?address=&port=", Outcome::jackin, "", ""},
    {"keys without '='", "qav://battleonly?mobUrl&player", Outcome::battleOnly, "", ""},
    {"last duplicate wins", "qav://jackin?address=a&port=1&address=b&port=2", Outcome::jackin, "b",
     "2"},
    {"duplicate found after decoding", "qav://jackin?address=a&port=1&%61ddress=b", Outcome::jackin,
     "b", "1"},
    {"values neither trimmed nor checked", "qav://jackin?address=+a%20&port=not+a+number",
     Outcome::jackin, " a ", "not a number"},
    {"escaped URL as mobUrl",
     "qav://battleonly?mobUrl=https%3A%2F%2Fexample.org%2Fmob%3Fid%3D7%26x%3Dy%2Bz&player=Neo+A",
     Outcome::battleOnly, "https://example.org/mob?id=7&x=y+z", "Neo A"},
    {"escaped UTF-8", "qav://battleonly?mobUrl=m&player=Bj%C3%B6rk", Outcome::battleOnly, "m",
     "Bj\xC3\xB6rk"},
    {"extra keys ignored", "qav://battleonly?x=1&mobUrl=m&&player=p&y", Outcome::battleOnly, "m",
     "p"},
    {"userinfo, port, path, fragment ignored", "qav://u:pw@jackin:99/x/y?address=a&port=1#f",
     Outcome::jackin, "a", "1"},
    {"another scheme", "https://jackin?address=a&port=1", Outcome::jackin, "a", "1"},

    {"unknown host", "qav://jackout?address=a&port=1", Outcome::noAction},
    {"empty host", "qav://?address=a&port=1", Outcome::noAction},
    {"escaped host is not decoded", "qav://jack%69n?address=a&port=1", Outcome::noAction},
    {"no '//': no host", "qav:jackin?address=a&port=1", Outcome::noAction},
    {"no '//': a path", "qav:/jackin?address=a&port=1", Outcome::noAction},
    {"no action, query not decoded", "qav://other?x=%FF", Outcome::noAction},

    // Only the values the action uses must decode to text.
    {"%FF in a required value", "qav://jackin?address=%FF&port=1", Outcome::uriError},
    {"overlong form in a required value", "qav://battleonly?mobUrl=m&player=%C0%AF",
     Outcome::uriError},
    {"%FF in an ignored value", "qav://battleonly?mobUrl=m&player=p&utm=%FF", Outcome::battleOnly,
     "m", "p"},
    {"%FF in an ignored key", "qav://jackin?%FF=x&address=a&port=1", Outcome::jackin, "a", "1"},
    {"a key that does not decode is no required key", "qav://jackin?address%FF=a&port=1",
     Outcome::actionError, kJackinMessage},
    {"%FF in an earlier copy of a required key", "qav://jackin?address=%FF&port=1&address=a",
     Outcome::jackin, "a", "1"},
    {"%FF in the last copy of a required key", "qav://jackin?address=a&port=1&address=%ED%A0%80",
     Outcome::uriError},
    {"a missing key before a value that does not decode", "qav://jackin?address=%FF",
     Outcome::actionError, kJackinMessage},
    // Browsers hand these over raw; they once failed the link.
    {"blank in the query", "qav://jackin?address=a b&port=1", Outcome::jackin, "a b", "1"},
    {"'%' that begins no escape", "qav://jackin?address=%4&port=100%", Outcome::jackin, "%4",
     "100%"},
    {"brackets", "qav://jackin?address=[::1]&port=7777", Outcome::jackin, "[::1]", "7777"},
    {"what browsers leave raw", "qav://battleonly?mobUrl=a|b{c}^d\\e`f&player=Zo\xC3\xAB",
     Outcome::battleOnly, "a|b{c}^d\\e`f", "Zo\xC3\xAB"},
    {"port above 65535", "qav://jackin:99999?address=a&port=1", Outcome::jackin, "a", "1"},

    {"raw line feed", "qav://jackin?address=a&port=1\n", Outcome::uriError},
    {"raw tab", "qav://jackin?address=a\tb&port=1", Outcome::uriError},
    {"raw byte that is not UTF-8", "qav://jackin?address=\xFF&port=1", Outcome::uriError},
    {"'^' in the host", "qav://jack^in?address=a&port=1", Outcome::uriError},
    {"blank in the host", "qav://jack in?address=a&port=1", Outcome::uriError},
    {"no scheme", "jackin?address=a&port=1", Outcome::uriError},
    {"no scheme, authority only", "//jackin?address=a&port=1", Outcome::uriError},
    {"empty text", "", Outcome::uriError},
};

// Runs each row through parseWebAction once. A throw is judged in the matching handler and ends
// the row there; a normal return goes on to the switch.
TEST(WebActionTest, ParsesLinksIntoActions) {
  for (const Row& row : kRows) {
    // All rows share the same assertions, so the trace is what tells which link failed.
    SCOPED_TRACE(std::string(row.why) + ": " + row.link);
    // Declared outside the try block because the switch after it reads the result.
    std::shared_ptr<const WebAction> action;
    try {
      action = parseWebAction(row.link);
    } catch (const WebActionError& e) {
      // ASSERT rather than EXPECT: `first` holds a message only in actionError rows, so the
      // comparisons below would mean nothing for another outcome. A mismatch leaves the whole
      // test, and later rows do not run.
      ASSERT_EQ(row.outcome, Outcome::actionError) << "WebActionError: " << e.message();
      EXPECT_EQ(e.message(), row.first);
      // STREQ compares the characters; comparing two C strings with EXPECT_EQ would compare their
      // addresses.
      EXPECT_STREQ(e.what(), row.first.c_str());
      // The error holds the link as parsed, so the handler can show what came in.
      EXPECT_EQ(e.link().host, parseUri(row.link).host);
      // The link is parsed again to get the expected parts. A UriParseError thrown here would not
      // reach the handler below, because handlers of one try block do not cover each other.
      EXPECT_EQ(e.link().query, parseUri(row.link).query);
      // After a throw `action` is still null, and falling through to the switch would report this
      // row as parsed without failing.
      continue;
    } catch (const UriParseError& e) {
      // EXPECT is enough here, as nothing after it relies on the outcome, and the remaining rows
      // still run.
      EXPECT_EQ(row.outcome, Outcome::uriError) << "UriParseError: " << e.what();
      continue;
    }
    switch (row.outcome) {
      case Outcome::jackin: {
        // The cast gives null both for a null action and for an action of another type, so the
        // assertion after it covers both before the fields are read.
        auto* jackin = dynamic_cast<const JackinAction*>(action.get());
        ASSERT_NE(jackin, nullptr);
        EXPECT_EQ(jackin->address, row.first);
        EXPECT_EQ(jackin->port, row.second);
        break;
      }
      case Outcome::battleOnly: {
        auto* battle = dynamic_cast<const BattleOnlyAction*>(action.get());
        ASSERT_NE(battle, nullptr);
        EXPECT_EQ(battle->mobUrl, row.first);
        EXPECT_EQ(battle->player, row.second);
        break;
      }
      case Outcome::noAction:
        // A link that names no action is a normal result, not an error. For example
        // `qav:/jackin?address=a&port=1` has only a path and no host, so it ends here although its
        // query is complete.
        EXPECT_EQ(action, nullptr);
        break;
      default:
        // Reached by actionError and uriError rows when parseWebAction returned instead of
        // throwing.
        ADD_FAILURE() << "parsed without failing";
    }
  }
}

// The exact match fails as soon as a field's value, such as the address or player, gets into the
// description.
TEST(WebActionTest, DescribesAnActionByItsClassOnly) {
  JackinAction jackin("10.0.0.1", "7777");
  BattleOnlyAction battle("https://example.org/mob", "neo");
  EXPECT_EQ(describeAction(jackin), "JackinAction");
  EXPECT_EQ(describeAction(battle), "BattleOnlyAction");
  // The same through a parsed action, where only the base is known.
  EXPECT_EQ(describeAction(*parseWebAction("qav://jackin?address=secret&port=1")), "JackinAction");
}

TEST(WebActionTest, FormatsTheLastAction) {
  const JackinAction jackin("10.0.0.1:80", "7777");
  const JackinAction emptyAddress("", "7777");
  const BattleOnlyAction battle("https://example.org/mob?id=7", "neo");
  struct Case {
    // Not owned: it points to one of the locals above, which outlive the table, or is null when
    // there has been no action.
    const WebAction* last;
    const char* expected;
  };
  // An empty address still counts as an action, so it gives "Exploring " with its trailing blank;
  // only a null pointer gives "N/A".
  const Case cases[] = {
      {&jackin, "Exploring 10.0.0.1:80"},
      {&emptyAddress, "Exploring "},
      {&battle, "Battling https://example.org/mob?id=7"},
      {nullptr, "N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatLastWebAction(c.last), c.expected);
  }
}

}  // namespace
}  // namespace qav

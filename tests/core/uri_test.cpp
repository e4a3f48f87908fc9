// The link reader and the form-query decoder against the table of links read by a browser's URL
// parser, the corpus of RFC 3986 and application/x-www-form-urlencoded vectors, plus the cases
// neither pins down: where a rejected text stops, UTF-8 boundaries, and a random-input loop.
#include "common/uri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "common/web_actions.h"

namespace qav {
namespace {

using nlohmann::json;

struct CorpusRow {
  int line;
  std::string text;
  json record;
};

std::vector<CorpusRow> loadCorpus(const char* name = "uri_and_form.jsonl") {
  std::ifstream in(std::string(QAV_CORPORA_DIR "/") + name, std::ios::binary);
  std::vector<CorpusRow> rows;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    rows.push_back({line, text, json::parse(text)});
  }
  return rows;
}

// Escapes control and non-ASCII bytes so that a failing input can be read in the log.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::optional<std::string> optionalText(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

HostKind hostKindNamed(const std::string& name) {
  static const std::map<std::string, HostKind> kinds = {{"none", HostKind::none},
                                                        {"regname", HostKind::regName},
                                                        {"ipv4", HostKind::ipv4},
                                                        {"ipv6", HostKind::ipv6},
                                                        {"ipfuture", HostKind::ipFuture}};
  return kinds.at(name);
}

// Puts the components back together; for any accepted text this must give the text again, so
// no byte is lost or moved between components.
std::string recompose(const Uri& uri) {
  std::string s;
  if (!uri.scheme.empty()) s += uri.scheme + ":";
  if (uri.host) {
    s += "//";
    if (uri.userinfo) s += *uri.userinfo + "@";
    bool literal = uri.hostKind == HostKind::ipv6 || uri.hostKind == HostKind::ipFuture;
    s += literal ? "[" + *uri.host + "]" : *uri.host;
    if (uri.port) s += ":" + *uri.port;
  }
  s += uri.path;
  if (uri.query) s += "?" + *uri.query;
  if (uri.fragment) s += "#" + *uri.fragment;
  return s;
}

// True when the reader rejects the text, reporting an offset inside it.
bool rejected(const std::string& text) {
  try {
    parseUri(text);
    return false;
  } catch (const UriParseError& e) {
    EXPECT_LE(e.offset, text.size()) << e.what();
    return true;
  }
}

// The RFC 3986 corpus's texts that RFC 3986 rejects and the link reader now reads, as a browser's
// URL parser does (each still fails the RFC; the corpus keeps saying so).
const std::set<std::string> kReadSinceBrowsersDo = {
    // Blanks, brackets, quotes, '^', '|', braces, '\', a stray '%' and raw non-ASCII in the
    // path, query or fragment are taken as they stand.
    "http://www.yahoo.com/hello world/",
    "http://www.yahoo.com/yelp.html#\"",
    "http://example.org/[2010:836B:4179::836B:4179]",
    "http://example.org/abc#[2010:836B:4179::836B:4179]",
    "http://example.org/xxx/[qwerty]#a[b]",
    "http://www.example.com/name with spaces/",
    "s://h/?a=%ZZ",
    "s://h/?a=%",
    "s://h/?a=%4",
    "s://h/?a=%4g",
    "s://h/?a=b c",
    "s://h/?a=\"x\"",
    "s://h/?a=<x>",
    "s://h/?a=^",
    "s://h/?a=|",
    "s://h/?a={}",
    "s://h/?a=\\",
    "s://h/?a=\xC3\xA9",
    "s://h/?a[]=x",
    "s://h/?a=b#c#d",
    "s://h/?a=b%2",
    "s://h/?a=%%",
    "s://h/?a=%%41",
    // The last '@' of the authority ends the user information.
    "http://moo:21@moo:21@moo/",
    "http://moo:21@moo:21@moo:21/",
    "s://a@b@c/",
    // Raw non-ASCII in a host is read (it never names an action).
    "s://b\xC3\xBC\x63her/",  // \x63 is the "c" of "bücher"
    // Blanks around a link are dropped.
    " s://h/",
    "s://h/ ",
};

void checkUriRecord(const json& r) {
  const std::string text = r["uri"];
  if (!r["valid"].get<bool>()) {
    if (kReadSinceBrowsersDo.count(text)) {
      Uri uri;
      ASSERT_NO_THROW(uri = parseUri(text));
      std::size_t begin = text.find_first_not_of(' ');
      EXPECT_EQ(recompose(uri), text.substr(begin, text.find_last_not_of(' ') + 1 - begin));
    } else {
      EXPECT_TRUE(rejected(text));
    }
    return;
  }
  // Links must be absolute: a valid relative reference is still no link.
  if (r["scheme"].is_null()) {
    EXPECT_TRUE(rejected(text));
    return;
  }
  Uri uri;
  ASSERT_NO_THROW(uri = parseUri(text));
  EXPECT_EQ(uri.scheme, r["scheme"].get<std::string>());
  EXPECT_EQ(uri.userinfo, optionalText(r["userinfo"]));
  EXPECT_EQ(uri.host, optionalText(r["host_text_uriparser"]));
  EXPECT_EQ(uri.hostKind, hostKindNamed(r["host_type"]));
  EXPECT_EQ(uri.port, optionalText(r["port"]));
  EXPECT_EQ(uri.query, optionalText(r["query"]));
  EXPECT_EQ(uri.fragment, optionalText(r["fragment"]));
  EXPECT_EQ(recompose(uri), text);
}

void checkIpv4Record(const json& r) {
  const std::string text = r["text"];
  const std::string link = "s://" + text + "/";
  if (!r["uri_valid_as_regname"].get<bool>()) {
    EXPECT_TRUE(rejected(link));
    return;
  }
  // A text that is not an IPv4address may still be a reg-name, and is then told as one.
  Uri uri;
  ASSERT_NO_THROW(uri = parseUri(link));
  EXPECT_EQ(uri.host, text);
  EXPECT_EQ(uri.hostKind, r["is_ipv4address"].get<bool>() ? HostKind::ipv4 : HostKind::regName);
  // Inside an IPv6 literal only a true IPv4address may close the address.
  EXPECT_EQ(rejected("s://[::ffff:" + text + "]/"), !r["is_ipv4address"].get<bool>());
}

void checkIpv6Record(const json& r) {
  const std::string link = r["uri"];
  if (!r["valid"].get<bool>()) {
    EXPECT_TRUE(rejected(link));
    return;
  }
  Uri uri;
  ASSERT_NO_THROW(uri = parseUri(link));
  EXPECT_EQ(uri.host, r["text"].get<std::string>());
  EXPECT_EQ(uri.hostKind, HostKind::ipv6);
}

// The pairs a browser's form parser gives, with our pair rules on top: pairs that begin with '='
// (an empty key) skipped, the last of a repeated key kept.
QueryMap browserPairs(const json& pairs) {
  QueryMap map;
  for (const json& pair : pairs) {
    if (pair[0] != "") map[pair[0].get<std::string>()] = pair[1].get<std::string>();
  }
  return map;
}

// nlohmann's serializer refuses ill-formed UTF-8: an independent judge for random byte runs.
bool judgedUtf8(const std::string& bytes) {
  try {
    json(bytes).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

void checkFormRecord(const json& r) {
  const std::string query = r["query"];
  const json& problem = r["ours_problem"];
  if (problem.is_array() && problem.size() == 1 && problem[0] == "invalid_percent_escape") {
    // A '%' that begins no escape is kept as a '%', as browsers read it: these once failed.
    QueryMap decoded;
    ASSERT_NO_THROW(decoded = parseFormQuery(query));
    EXPECT_EQ(decoded, browserPairs(r["whatwg_pairs"]));
  } else if (r["ours"].is_null()) {
    // Bytes that are not UTF-8: the pairs they stand in are left out, and only those.
    ASSERT_FALSE(problem.is_null());
    QueryMap decoded;
    ASSERT_NO_THROW(decoded = parseFormQuery(query));
    const auto raw = readFormPairs(query);
    EXPECT_LT(decoded.size(), raw.size());
    for (const auto& [key, value] : raw) {
      const bool text = judgedUtf8(key) && judgedUtf8(value.bytes);
      EXPECT_EQ(decoded.contains(key), text) << printable(key);
      if (text) {
        EXPECT_EQ(decoded.at(key), value.bytes);
      }
    }
  } else {
    QueryMap decoded;
    ASSERT_NO_THROW(decoded = parseFormQuery(query));
    EXPECT_EQ(decoded, r["ours"].get<QueryMap>());
  }
  // The same query inside a link: RFC 3986 once decided; now every query is read as it stands
  // unless it holds a control character ("a=b\0c" is the corpus's one such query).
  const std::string link = "s://h/?" + query;
  bool control = false;
  for (unsigned char c : query) control |= c < 0x20;
  if (r["uri_valid_rfc3986"].get<bool>() || !control) {
    Uri uri;
    ASSERT_NO_THROW(uri = parseUri(link));
    EXPECT_EQ(uri.query, query);
  } else {
    EXPECT_TRUE(rejected(link));
  }
}

TEST(UriCorpus, EveryRecordHolds) {
  std::vector<CorpusRow> rows = loadCorpus();
  std::map<std::string, int> checked;
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE("uri_and_form.jsonl:" + std::to_string(row.line) + ": " + printable(row.text));
    const std::string kind = row.record["kind"];
    if (kind == "uri") {
      checkUriRecord(row.record);
    } else if (kind == "ipv4_literal") {
      checkIpv4Record(row.record);
    } else if (kind == "ipv6_literal") {
      checkIpv6Record(row.record);
    } else if (kind == "form") {
      checkFormRecord(row.record);
    } else {
      ADD_FAILURE() << "unknown kind " << kind;
    }
    ++checked[kind];
  }
  // A corpus that failed to load, or lost a kind, must not pass by checking nothing.
  EXPECT_GE(checked["uri"], 200);
  EXPECT_GE(checked["ipv4_literal"], 15);
  EXPECT_GE(checked["ipv6_literal"], 70);
  EXPECT_GE(checked["form"], 90);
}

// The host as a browser's URL parser writes it: raw non-ASCII percent-encoded, IP literals in
// brackets; null without an authority.
json hostAsBrowsersWriteIt(const Uri& uri) {
  if (!uri.host) return nullptr;
  if (uri.hostKind == HostKind::ipv6 || uri.hostKind == HostKind::ipFuture) {
    return "[" + *uri.host + "]";
  }
  std::string written;
  for (unsigned char c : *uri.host) {
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    written += c >= 0x7F ? std::string(escape) : std::string(1, static_cast<char>(c));
  }
  return written;
}

// What the reader makes of a link, in the table's terms.
json readLink(const std::string& link) {
  Uri uri;
  try {
    uri = parseUri(link);
  } catch (const UriParseError& e) {
    EXPECT_LE(e.offset, link.size());
    return {{"ok", false}};
  }
  json read = {{"ok", true},
               {"host", hostAsBrowsersWriteIt(uri)},
               {"pairs", parseFormQuery(uri.query.value_or(""))}};
  for (const auto& [key, value] : readFormPairs(uri.query.value_or(""))) {
    if (judgedUtf8(key) && !judgedUtf8(value.bytes)) read["undecodable"].push_back(key);
  }
  return read;
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The action a link must give when read as `expected` says.
void expectAction(const std::string& link, const json& expected) {
  const std::string host = expected.value("host", json()).is_string()
                               ? asciiLower(expected["host"].get<std::string>())
                               : std::string();
  const bool jackin = host == "jackin", battle = host == "battleonly";
  if (!expected["ok"].get<bool>()) {
    EXPECT_THROW(parseWebAction(link), UriParseError);
    return;
  }
  if (!jackin && !battle) {
    std::shared_ptr<const WebAction> action;
    EXPECT_NO_THROW(action = parseWebAction(link));
    EXPECT_EQ(action, nullptr);
    return;
  }
  const json& pairs = expected["pairs"];
  const json undecodable = expected.value("undecodable", json::array());
  auto unread = [&](const char* key) {
    return std::find(undecodable.begin(), undecodable.end(), key) != undecodable.end();
  };
  const char* first = jackin ? "address" : "mobUrl";
  const char* second = jackin ? "port" : "player";
  // A key is present whatever its value; only then must the value be text.
  if ((!pairs.contains(first) && !unread(first)) || (!pairs.contains(second) && !unread(second))) {
    EXPECT_THROW(parseWebAction(link), WebActionError);
    return;
  }
  if (unread(first) || unread(second)) {
    EXPECT_THROW(parseWebAction(link), UriParseError);
    return;
  }
  std::shared_ptr<const WebAction> action;
  ASSERT_NO_THROW(action = parseWebAction(link));
  if (jackin) {
    auto* a = dynamic_cast<const JackinAction*>(action.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->address, pairs[first]);
    EXPECT_EQ(a->port, pairs[second]);
  } else {
    auto* b = dynamic_cast<const BattleOnlyAction*>(action.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mobUrl, pairs[first]);
    EXPECT_EQ(b->player, pairs[second]);
  }
}

// Each link reads as a browser's URL parser reads it (taken with our pair rules), except on the
// rows marked as differing on purpose, which give our own outcome and the reason. The table is
// written by make-link-table.mjs next to it.
TEST(LinkTable, ReadsLinksAsBrowsersDoExceptWhereMarked) {
  int rows = 0, differing = 0, accepted = 0, actions = 0;
  for (const CorpusRow& row : loadCorpus("link_reading.jsonl")) {
    const json& r = row.record;
    const std::string link =
        r.contains("link_hex") ? fromHex(r["link_hex"]) : r["link"].get<std::string>();
    SCOPED_TRACE("link_reading.jsonl:" + std::to_string(row.line) + ": " + printable(link));
    const bool differs = r.contains("differs");
    ASSERT_EQ(differs, r.contains("ours"));
    const json& expected = differs ? r["ours"] : r["whatwg"];
    if (differs) {
      EXPECT_NE(r["ours"], r["whatwg"]) << "marked as differing, but reads the same";
    }
    const json got = readLink(link);
    EXPECT_EQ(got["ok"], expected["ok"]);
    if (got["ok"] == true && expected["ok"] == true) {
      EXPECT_EQ(got["host"], expected["host"]);
      EXPECT_EQ(got["pairs"], expected["pairs"]);
      EXPECT_EQ(got.value("undecodable", json()), expected.value("undecodable", json()));
    }
    expectAction(link, expected);
    ++rows;
    differing += differs;
    accepted += expected["ok"].get<bool>();
    actions += expected.value("host", json()).is_string() &&
               asciiLower(expected["host"].get<std::string>()) == "jackin";
  }
  // A table that failed to load, or lost one side, must not pass by checking nothing.
  EXPECT_GE(rows, 100);
  EXPECT_GE(differing, 15);
  EXPECT_GE(accepted, 60);
  EXPECT_GE(rows - accepted, 25);
  EXPECT_GE(actions, 30);
}

TEST(UriTest, ReportsWhereReadingStopped) {
  struct Row {
    const char* text;
    std::size_t offset;
  };
  const Row rows[] = {
      {"s://h/a\tb", 7},             // a control character, even where a browser drops it
      {"s://h/?a=1\n", 10},          // ... or trims it
      {"\x01s://h/", 0},             //
      {"s://h/?a=\xC3(", 9},         // a cut UTF-8 sequence
      {"s://h/?a=\xED\xA0\x80", 9},  // an encoded surrogate
      {"s://[::1", 8},               // no closing bracket: where the text ends
      {"s://[::1]x/", 9},            // a byte after an IP literal that is not a port
      {"s://[::1%25e]/", 5},         // no zone identifiers
      {"s://h:8a/", 7},              // a letter in the port
      {"s://a b/", 5},               // a blank in the host
      {"s://u@a^b/", 7},             // a '^' in the host, after user information
      {"1s://h/", 0},                // a scheme begins with a letter
      {"  s_x://h/", 3},             // '_' is no scheme character; the blanks count
      {"jackin?a=1", 6},             // no scheme: a relative reference is not a link
      {"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(printable(row.text));
    try {
      parseUri(row.text);
      ADD_FAILURE() << "accepted";
    } catch (const UriParseError& e) {
      EXPECT_EQ(e.offset, row.offset) << e.what();
    }
  }
}

// A value is judged as text only when asked for, and then only the last copy of its key: the
// rest of the query cannot spoil it. A value that is not text is refused where it begins.
TEST(FormQueryTest, JudgesOnlyTheValueAskedFor) {
  struct Row {
    const char* query;
    const char* key;
    std::optional<std::size_t> refusedAt;  // nullopt: the value reads as `text`
    const char* text = "";
  };
  const Row rows[] = {
      {"a=1&b=%C0%AF", "b", 6},
      {"a=1&b=%C0%AF", "a", {}, "1"},
      {"%FF=x&a=1", "a", {}, "1"},        // a key that is not text is no trouble
      {"a=%FF&a=fine", "a", {}, "fine"},  // an earlier copy is never read
      {"a=fine&a=%FF", "a", 9},           // the last copy is the one judged
      {"a=%&b=\xFF", "b", 6},             // raw bytes are judged as the escapes are
      {"a=%&b=\xFF", "a", {}, "%"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.query) + " " + row.key);
    std::map<std::string, FormValue> pairs;
    ASSERT_NO_THROW(pairs = readFormPairs(row.query));
    ASSERT_TRUE(pairs.contains(row.key));
    try {
      EXPECT_EQ(formText(pairs.at(row.key)), row.text);
      EXPECT_FALSE(row.refusedAt) << "accepted";
    } catch (const UriParseError& e) {
      EXPECT_EQ(e.offset, row.refusedAt) << e.what();
    }
  }
}

// The limits of well-formed UTF-8, one byte either side of each.
TEST(FormQueryTest, AcceptsExactlyWellFormedUtf8) {
  struct Row {
    const char* escapes;
    bool valid;
  };
  const Row rows[] = {
      {"%7F", true},           {"%80", false},          {"%C1%BF", false},
      {"%C2%80", true},        {"%DF%BF", true},        {"%C2", false},
      {"%C2%C2", false},       {"%E0%9F%BF", false},    {"%E0%A0%80", true},
      {"%E2%82", false},       {"%ED%9F%BF", true},     {"%ED%A0%80", false},
      {"%ED%BF%BF", false},    {"%EE%80%80", true},     {"%EF%BF%BF", true},
      {"%F0%8F%BF%BF", false}, {"%F0%90%80%80", true},  {"%F4%8F%BF%BF", true},
      {"%F4%90%80%80", false}, {"%F5%80%80%80", false}, {"%FE", false},
      {"%FF", false},          {"%C2%80%80", false},    {"%e2%82%ac", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.escapes);
    const std::string query = std::string("k=") + row.escapes;
    const FormValue value = readFormPairs(query).at("k");
    if (row.valid) {
      EXPECT_NO_THROW(formText(value));
    } else {
      EXPECT_THROW(formText(value), UriParseError);
    }
    EXPECT_EQ(parseFormQuery(query).contains("k"), row.valid);
  }
}

TEST(FormQueryTest, Utf8CheckAgreesWithAnIndependentDecoder) {
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                       0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(20240607);
  int valid = 0;
  for (int round = 0; round < 5000 && !::testing::Test::HasFailure(); ++round) {
    std::string bytes, query = "k=";
    int length = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < length; ++i) {
      auto byte = rng() % 2 ? interesting[rng() % sizeof interesting]
                            : static_cast<unsigned char>(rng() % 256);
      bytes += static_cast<char>(byte);
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      query += escape;
    }
    SCOPED_TRACE(query);
    bool expected = judgedUtf8(bytes);
    valid += expected;
    bool accepted = true;
    try {
      EXPECT_EQ(formText(readFormPairs(query).at("k")), bytes);
    } catch (const UriParseError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, expected);
  }
  EXPECT_GT(valid, 100);  // both outcomes were exercised
}

// Every input either parses or fails with UriParseError at an offset inside the text; what
// parses comes back whole when recomposed (blanks around it dropped), and decoded pairs are
// valid UTF-8.
void expectParsesOrRejects(const std::string& input) {
  SCOPED_TRACE(printable(input));
  try {
    std::string trimmed = input;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    EXPECT_EQ(recompose(parseUri(input)), trimmed);
  } catch (const UriParseError& e) {
    EXPECT_LE(e.offset, input.size());
  }
  for (const auto& [key, value] : parseFormQuery(input)) {
    EXPECT_TRUE(judgedUtf8(key) && judgedUtf8(value));
  }
  for (const auto& [key, value] : readFormPairs(input)) {
    try {
      EXPECT_EQ(formText(value), value.bytes);
    } catch (const UriParseError& e) {
      EXPECT_LE(e.offset, input.size());
    }
  }
}

TEST(UriFuzzTest, RandomInputsNeverEscapeTheParsers) {
  const std::string alphabet = "aZv0F9:/?#[]@!$&'()*+,;=%-._~ .:%";
  std::mt19937 rng(7);
  auto randomByte = [&] {
    return rng() % 8 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256);
  };

  for (int round = 0; round < 4000 && !::testing::Test::HasFailure(); ++round) {
    std::string input;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) input += randomByte();
    expectParsesOrRejects(input);
  }

  std::vector<std::string> seeds;
  for (const CorpusRow& row : loadCorpus()) {
    for (const char* field : {"uri", "query", "text"}) {
      if (row.record.contains(field) && row.record[field].is_string()) {
        seeds.push_back(row.record[field]);
      }
    }
  }
  ASSERT_FALSE(seeds.empty());
  for (int round = 0; round < 4000 && !::testing::Test::HasFailure(); ++round) {
    std::string input = seeds[rng() % seeds.size()];
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
      switch (rng() % 3) {
        case 0:
          input.insert(at, 1, randomByte());
          break;
        case 1:
          if (at < input.size()) input.erase(at, 1);
          break;
        default:
          if (at < input.size()) input[at] = randomByte();
          break;
      }
    }
    expectParsesOrRejects(input);
  }
}

}  // namespace
}  // namespace qav

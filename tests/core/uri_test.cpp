// The URI reader and the form-query decoder against the shared corpus of RFC 3986 and
// application/x-www-form-urlencoded vectors, plus the cases the corpus does not pin down:
// where a rejected text stops, UTF-8 boundaries, and a random-input loop.
#include "common/uri.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qav {
namespace {

using nlohmann::json;

struct CorpusRow {
  int line;
  std::string text;
  json record;
};

std::vector<CorpusRow> loadCorpus() {
  std::ifstream in(QAV_CORPORA_DIR "/uri_and_form.jsonl", std::ios::binary);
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

// True when the text is rejected by both readers, each reporting an offset inside the text.
bool rejected(const std::string& text) {
  int failures = 0;
  for (auto parse : {&parseUriReference, &parseUri}) {
    try {
      parse(text);
    } catch (const UriParseError& e) {
      EXPECT_LE(e.offset, text.size()) << e.what();
      ++failures;
    }
  }
  return failures == 2;
}

void checkUriRecord(const json& r) {
  const std::string text = r["uri"];
  if (!r["valid"].get<bool>()) {
    EXPECT_TRUE(rejected(text));
    return;
  }
  Uri uri;
  ASSERT_NO_THROW(uri = parseUriReference(text));
  EXPECT_EQ(uri.scheme, optionalText(r["scheme"]).value_or(""));
  EXPECT_EQ(uri.userinfo, optionalText(r["userinfo"]));
  EXPECT_EQ(uri.host, optionalText(r["host_text_uriparser"]));
  EXPECT_EQ(uri.hostKind, hostKindNamed(r["host_type"]));
  EXPECT_EQ(uri.port, optionalText(r["port"]));
  EXPECT_EQ(uri.query, optionalText(r["query"]));
  EXPECT_EQ(uri.fragment, optionalText(r["fragment"]));
  EXPECT_EQ(recompose(uri), text);
  // Links must be absolute: a valid relative reference is still no link.
  if (uri.scheme.empty()) {
    EXPECT_THROW(parseUri(text), UriParseError);
  } else {
    EXPECT_NO_THROW(parseUri(text));
  }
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

void checkFormRecord(const json& r) {
  const std::string query = r["query"];
  if (r["ours"].is_null()) {
    ASSERT_FALSE(r["ours_problem"].is_null());
    EXPECT_THROW(parseFormQuery(query), UriParseError);
  } else {
    QueryMap decoded;
    ASSERT_NO_THROW(decoded = parseFormQuery(query));
    EXPECT_EQ(decoded, r["ours"].get<QueryMap>());
  }
  // The same query inside a link: accepted exactly when RFC 3986 allows it, and read back as is.
  const std::string link = "s://h/?" + query;
  if (r["uri_valid_rfc3986"].get<bool>()) {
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

TEST(UriTest, ReportsWhereReadingStopped) {
  struct Row {
    const char* text;
    std::size_t offset;
  };
  const Row rows[] = {
      {"s://h/a b", 7},      // the blank
      {"s://h/?a=%4", 11},   // the text ends inside an escape
      {"s://h/?a=%4g", 11},  // the second digit of an escape
      {"s://[::1", 8},       // no closing bracket
      {"s://[::1]x/", 9},    // a byte after an IP literal that is not a port
      {"s://h:8a/", 7},      // a letter in the port
      {"s://a@b@c/", 7},     // the second '@'
      {"1s://h/", 0},        // a scheme begins with a letter
      {"s_x://h/", 1},       // '_' is no scheme character
      {"s://h/#a#b", 8},     // the second '#'
      {"s://bücher/", 5},    // raw non-ASCII in the host
      {"jackin?a=1", 0},     // no scheme: a relative reference is not a link
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      parseUri(row.text);
      ADD_FAILURE() << "accepted";
    } catch (const UriParseError& e) {
      EXPECT_EQ(e.offset, row.offset) << e.what();
    }
  }
}

TEST(FormQueryTest, ReportsWhereDecodingStopped) {
  struct Row {
    const char* query;
    std::size_t offset;
  };
  const Row rows[] = {
      {"a=1&b=%zz", 7},     // the first bad hex digit
      {"a=1&b=%C0%AF", 6},  // a value that is not UTF-8: where the value begins
      {"a=1&%FF=x", 4},     // a key that is not UTF-8: where the key begins
      {"a=%ZZ&a=fine", 3},  // a later duplicate does not hide a bad escape
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    try {
      parseFormQuery(row.query);
      ADD_FAILURE() << "accepted";
    } catch (const UriParseError& e) {
      EXPECT_EQ(e.offset, row.offset) << e.what();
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
    if (row.valid) {
      EXPECT_NO_THROW(parseFormQuery(query));
    } else {
      EXPECT_THROW(parseFormQuery(query), UriParseError);
    }
  }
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
      EXPECT_EQ(parseFormQuery(query).at("k"), bytes);
    } catch (const UriParseError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, expected);
  }
  EXPECT_GT(valid, 100);  // both outcomes were exercised
}

// Every input either parses or fails with UriParseError at an offset inside the text; what
// parses comes back whole when recomposed, and decoded pairs are valid UTF-8.
void expectParsesOrRejects(const std::string& input) {
  SCOPED_TRACE(printable(input));
  for (auto parse : {&parseUriReference, &parseUri}) {
    try {
      EXPECT_EQ(recompose(parse(input)), input);
    } catch (const UriParseError& e) {
      EXPECT_LE(e.offset, input.size());
    }
  }
  try {
    for (const auto& [key, value] : parseFormQuery(input)) {
      EXPECT_TRUE(judgedUtf8(key) && judgedUtf8(value));
    }
  } catch (const UriParseError& e) {
    EXPECT_LE(e.offset, input.size());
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

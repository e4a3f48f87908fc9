// Any mimeapps.list a user may have edited by hand: the merge keeps every
// foreign line in its order, yields exactly one default for the scheme and
// exactly one registration of it, both with our ID first, keeps the other
// registered IDs after ours in their order, and a second merge changes
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/desktop_entry.h"

namespace {

constexpr std::string_view kType = "x-scheme-handler/qav";
constexpr std::string_view kOurs = "ours.desktop";
constexpr std::string_view kDefaults = "[Default Applications]";
constexpr std::string_view kAdded = "[Added Associations]";

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The IDs of a list value: split at unescaped ';', empty ones and a last one
// ending in a backslash that escapes nothing dropped.
std::vector<std::string> ids(std::string_view value) {
  std::vector<std::string> out;
  std::string id;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ';') {
      if (!id.empty()) out.push_back(id);
      id.clear();
    } else if (value[i] == '\\') {
      if (i + 1 == value.size()) return out;
      id += value.substr(i, 2);
      ++i;
    } else {
      id += value[i];
    }
  }
  if (!id.empty()) out.push_back(id);
  return out;
}

// Walks a file's lines and tells the scheme's lines in our two groups apart.
struct Reader {
  std::string_view group;
  std::vector<std::string> foreignLines;
  std::vector<std::vector<std::string>> defaults, registrations;

  explicit Reader(std::string_view text) {
    for (const auto& line : lines(text)) {
      const auto stripped = strip(line);
      if (stripped.starts_with('[')) {
        group = stripped == kDefaults ? kDefaults
                : stripped == kAdded  ? kAdded
                                      : std::string_view();
      } else if (!group.empty() && !stripped.starts_with('#')) {
        const auto equals = stripped.find('=');
        if (equals != std::string_view::npos && strip(stripped.substr(0, equals)) == kType) {
          auto& into = group == kDefaults ? defaults : registrations;
          into.push_back(ids(strip(stripped.substr(equals + 1))));
          continue;
        }
      }
      foreignLines.push_back(line);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view before(reinterpret_cast<const char*>(data), size);
  const std::string after = qav::mergeMimeappsList(before, kType, kOurs);
  if (!after.ends_with('\n')) std::abort();

  const Reader old(before);
  const Reader merged(after);
  // One default, ours alone; one registration, ours first.
  if (merged.defaults.size() != 1 ||
      merged.defaults[0] != std::vector<std::string>{"ours.desktop"}) {
    std::abort();
  }
  if (merged.registrations.size() != 1 || merged.registrations[0].empty() ||
      merged.registrations[0][0] != kOurs) {
    std::abort();
  }
  // Every other registered ID of every earlier line, in its order, after ours.
  std::vector<std::string> others;
  for (const auto& line : old.registrations) {
    for (const auto& id : line) {
      if (id != kOurs) others.push_back(id);
    }
  }
  if (std::vector(merged.registrations[0].begin() + 1, merged.registrations[0].end()) != others) {
    std::abort();
  }

  // The foreign lines come back in order; the only lines the merge may add
  // after them are a header for each group that was missing, each after a
  // blank line when needed.
  const auto& was = old.foreignLines;
  const auto& is = merged.foreignLines;
  if (is.size() < was.size() || !std::equal(was.begin(), was.end(), is.begin())) std::abort();
  std::vector<std::string> tail(is.begin() + static_cast<std::ptrdiff_t>(was.size()), is.end());
  std::vector<std::string> allowed;
  for (const auto header : {kDefaults, kAdded}) {
    bool present = false;
    for (const auto& line : was) present = present || strip(line) == header;
    if (!present) {
      allowed.emplace_back();
      allowed.emplace_back(header);
    }
  }
  // `tail` is `allowed` with some of its blank lines left out.
  std::size_t at = 0;
  for (const auto& line : tail) {
    while (at < allowed.size() && allowed[at] != line && allowed[at].empty()) ++at;
    if (at == allowed.size() || allowed[at] != line) std::abort();
    ++at;
  }
  for (; at < allowed.size(); ++at) {
    if (!allowed[at].empty()) std::abort();  // a missing group was not added
  }

  if (qav::mergeMimeappsList(after, kType, kOurs) != after) std::abort();
  return 0;
}

// Any mimeapps.list a user may have edited by hand: the merge keeps every
// foreign line in its order, yields exactly one default for the scheme (ours),
// and a second merge changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/desktop_entry.h"

namespace {

constexpr std::string_view kType = "x-scheme-handler/qav";
constexpr std::string_view kOurLine = "x-scheme-handler/qav=ours.desktop;";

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

// A line of a [Default Applications] group that sets the scheme's default.
struct Reader {
  bool inDefaults = false;
  // True when `line` is such a default; tracks the group as it goes.
  bool isSchemeDefault(std::string_view line) {
    const auto text = strip(line);
    if (text.starts_with('[')) {
      inDefaults = text == "[Default Applications]";
      return false;
    }
    if (!inDefaults || text.starts_with('#')) return false;
    const auto equals = text.find('=');
    return equals != std::string_view::npos && strip(text.substr(0, equals)) == kType;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view before(reinterpret_cast<const char*>(data), size);
  const std::string after = qav::mergeMimeappsList(before, kType, "ours.desktop");
  if (!after.ends_with('\n')) std::abort();

  std::vector<std::string> foreignBefore;
  Reader reader;
  for (const auto& line : lines(before)) {
    if (!reader.isSchemeDefault(line)) foreignBefore.push_back(line);
  }

  std::vector<std::string> foreignAfter;
  int defaults = 0;
  reader = Reader{};
  for (const auto& line : lines(after)) {
    if (reader.isSchemeDefault(line)) {
      if (line != kOurLine) std::abort();  // a default that is not ours
      ++defaults;
    } else {
      foreignAfter.push_back(line);
    }
  }
  if (defaults != 1) std::abort();

  // The foreign lines come back in order; the only lines the merge may add
  // are a group header for our line, after a blank line when needed.
  if (foreignAfter != foreignBefore) {
    auto added = foreignBefore;
    added.emplace_back("[Default Applications]");
    if (foreignAfter != added) {
      added.insert(added.end() - 1, "");
      if (foreignAfter != added) std::abort();
    }
  }

  if (qav::mergeMimeappsList(after, kType, "ours.desktop") != after) std::abort();
  return 0;
}

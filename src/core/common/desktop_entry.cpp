#include "common/desktop_entry.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "common/utf8.h"

namespace qav {

namespace {

// The characters that make the Desktop Entry rules require a quoted argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";

std::string_view trimmed(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

bool isGroupHeader(std::string_view line) { return trimmed(line).starts_with('['); }

bool isBlank(std::string_view line) { return trimmed(line).empty(); }

// The key of a "key=value" line, blanks around it removed; empty for other
// lines (comments, blank lines).
std::string_view keyOf(std::string_view line) {
  const auto text = trimmed(line);
  if (text.starts_with('#')) return {};
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return trimmed(text.substr(0, equals));
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string desktopExecQuote(std::string_view argument) {
  if (!isValidUtf8(argument)) {
    throw std::invalid_argument("A desktop entry holds UTF-8 text only; the path is not.");
  }
  for (char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
      throw std::invalid_argument("A desktop entry cannot hold a control character in a path.");
    }
  }

  std::string quoted;
  const bool needsQuotes =
      argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (needsQuotes) {
    quoted += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = argument;
  }

  // Field codes are expanded after unquoting, so a literal % is doubled
  // whether the argument is quoted or not. Then the escapes of a string
  // value, which readers undo first.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '%':
        out += "%%";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool desktopExecTakesAsIs(std::string_view path) { return desktopExecQuote(path) == path; }

std::optional<std::string> desktopExecProgram(std::string_view execValue) {
  // The string escapes first, as every reader of the file undoes them.
  std::string value;
  for (std::size_t i = 0; i < execValue.size(); ++i) {
    const char c = execValue[i];
    if (c != '\\' || i + 1 == execValue.size()) {
      value += c;
      continue;
    }
    switch (const char next = execValue[++i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      default:
        value += next;  // "\\" and anything the format leaves as it is
    }
  }

  std::size_t i = value.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  std::string program;
  if (value[i] == '"') {
    for (++i;; ++i) {
      if (i == value.size()) return std::nullopt;  // the quote never closes
      const char c = value[i];
      if (c == '"') break;
      if (c == '\\' && i + 1 < value.size()) {
        const char next = value[i + 1];
        if (next == '"' || next == '`' || next == '$' || next == '\\') {
          program += next;
          ++i;
          continue;
        }
      }
      program += c;
    }
  } else {
    const auto end = value.find(' ', i);
    program = value.substr(i, end == std::string::npos ? std::string::npos : end - i);
  }

  std::string out;
  for (std::size_t j = 0; j < program.size(); ++j) {
    out += program[j];
    if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') ++j;
  }
  return out;
}

std::optional<std::string> desktopEntryValue(std::string_view entryText, std::string_view key) {
  bool inEntry = false;
  for (std::string_view line : splitLines(entryText)) {
    if (isGroupHeader(line)) {
      inEntry = trimmed(line) == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || keyOf(line) != key) continue;
    const auto text = trimmed(line);
    return std::string(trimmed(text.substr(text.find('=') + 1)));
  }
  return std::nullopt;
}

namespace {

// The desktop IDs of a list value such as "a.desktop;b.desktop;": split at
// each ';' that no backslash escapes, as they stand (GLib trims nothing
// either), empty ones dropped. A last ID that ends in a backslash escaping
// nothing is not one (the value is broken there) and is dropped too.
std::vector<std::string_view> desktopIdList(std::string_view value) {
  std::vector<std::string_view> ids;
  const auto add = [&](std::string_view id) {
    if (!id.empty()) ids.push_back(id);
  };
  std::size_t start = 0;
  bool dangling = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      dangling = i + 1 == value.size();
      ++i;  // the escaped character, "\\;" included, belongs to the ID
    } else if (value[i] == ';') {
      add(value.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < value.size() && !dangling) add(value.substr(start));
  return ids;
}

}  // namespace

std::string mergeMimeappsList(std::string_view oldText, std::string_view mimeType,
                              std::string_view desktopId) {
  // The two groups we keep one line of, in the order a new file gets them.
  enum Kind { kDefaults, kAdded, kOther };
  constexpr std::string_view kHeaders[] = {"[Default Applications]", "[Added Associations]"};
  struct Group {
    // Where our line stands: the first line of the type in any group of this
    // name, which it replaces (repeats are dropped, so readers that take the
    // first and readers that take the last agree) ...
    std::optional<std::size_t> lineAt;
    // ... or, when there is none, after the last non-blank line of the first
    // group of this name.
    std::optional<std::size_t> insertAt;
  };
  Group groups[2];
  // Registered handlers besides us keep their order, after our ID.
  std::vector<std::string> othersAdded;

  std::vector<std::string> out;
  Kind kind = kOther;
  bool firstOfKind = false;
  for (std::string_view line : splitLines(oldText)) {
    if (isGroupHeader(line)) {
      const auto header = trimmed(line);
      kind = header == kHeaders[kDefaults] ? kDefaults
             : header == kHeaders[kAdded]  ? kAdded
                                           : kOther;
      out.emplace_back(line);
      firstOfKind = kind != kOther && !groups[kind].insertAt;
      if (firstOfKind) groups[kind].insertAt = out.size();
      continue;
    }
    if (kind != kOther && keyOf(line) == mimeType) {
      if (kind == kAdded) {
        const auto text = trimmed(line);
        for (std::string_view id : desktopIdList(trimmed(text.substr(text.find('=') + 1)))) {
          if (id != desktopId) othersAdded.emplace_back(id);
        }
      }
      if (!groups[kind].lineAt) {
        groups[kind].lineAt = out.size();
        out.emplace_back();  // filled in below
      }
      continue;
    }
    out.emplace_back(line);
    if (firstOfKind && !isBlank(line)) groups[kind].insertAt = out.size();
  }

  const std::string prefix = std::string(mimeType) + "=" + std::string(desktopId) + ";";
  std::string ourLines[2] = {prefix, prefix};
  for (const auto& id : othersAdded) ourLines[kAdded] += id + ";";

  // Lines inserted into existing groups go in from the back, so that the
  // earlier position still holds; new groups go at the end.
  std::vector<std::pair<std::size_t, std::string>> inserts;
  std::vector<Kind> newGroups;
  for (Kind k : {kDefaults, kAdded}) {
    if (groups[k].lineAt) {
      out[*groups[k].lineAt] = ourLines[k];
    } else if (groups[k].insertAt) {
      inserts.emplace_back(*groups[k].insertAt, ourLines[k]);
    } else {
      newGroups.push_back(k);
    }
  }
  std::sort(inserts.begin(), inserts.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [at, line] : inserts) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }
  for (Kind k : newGroups) {
    if (!out.empty() && !isBlank(out.back())) out.emplace_back();
    out.emplace_back(kHeaders[k]);
    out.push_back(ourLines[k]);
  }

  std::string text;
  for (const auto& line : out) text += line + "\n";
  return text;
}

}  // namespace qav

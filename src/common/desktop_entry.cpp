#include "common/desktop_entry.h"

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

std::string mergeMimeappsList(std::string_view oldText, std::string_view mimeType,
                              std::string_view desktopId) {
  const std::string ourLine = std::string(mimeType) + "=" + std::string(desktopId) + ";";

  std::vector<std::string> out;
  bool inDefaults = false;
  bool written = false;
  // Where our line goes when no group has an earlier default for the type:
  // after the last non-blank line of the first [Default Applications].
  std::optional<std::size_t> insertAt;
  bool firstDefaultsGroup = false;
  for (std::string_view line : splitLines(oldText)) {
    if (isGroupHeader(line)) {
      inDefaults = trimmed(line) == "[Default Applications]";
      out.emplace_back(line);
      firstDefaultsGroup = inDefaults && !insertAt;
      if (firstDefaultsGroup) insertAt = out.size();
      continue;
    }
    if (inDefaults && keyOf(line) == mimeType) {
      // The first earlier default is replaced in place, any repeat dropped.
      if (!written) out.push_back(ourLine);
      written = true;
      continue;
    }
    out.emplace_back(line);
    if (firstDefaultsGroup && !isBlank(line)) insertAt = out.size();
  }

  if (!written) {
    if (insertAt) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insertAt), ourLine);
    } else {
      if (!out.empty() && !isBlank(out.back())) out.emplace_back();
      out.emplace_back("[Default Applications]");
      out.push_back(ourLine);
    }
  }

  std::string text;
  for (const auto& line : out) text += line + "\n";
  return text;
}

}  // namespace qav

#include "platform/linux/registration.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/utf8.h"
#include "platform/files.h"

namespace qav::gtk {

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

// The file a rename must replace: the target of a symbolic link (as dot-file
// managers keep it), so that the link itself survives.
std::string resolvedTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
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

std::string desktopEntryText(const std::string& exePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.5\n"
         "Name=QAV Web Launcher\n"
         "Comment=Starts the game client for qav:// links\n"
         "Exec=" +
         desktopExecQuote(exePath) +
         " %u\n"
         "Terminal=false\n"
         // The entry exists to claim the scheme; it is not a menu item.
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/qav;\n";
}

std::string mergeMimeappsList(std::string_view oldText) {
  const std::string ourLine =
      std::string(kSchemeMimeType) + "=" + std::string(kDesktopEntryName) + ";";

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < oldText.size();) {
    auto end = oldText.find('\n', start);
    if (end == std::string_view::npos) end = oldText.size();
    lines.push_back(oldText.substr(start, end - start));
    start = end + 1;
  }

  std::vector<std::string> out;
  bool inDefaults = false;
  bool written = false;
  // Where our line goes when the group has no earlier default for the
  // scheme: after the group's last non-blank line.
  std::optional<std::size_t> insertAt;
  for (std::string_view line : lines) {
    if (isGroupHeader(line)) {
      inDefaults = trimmed(line) == "[Default Applications]";
      out.emplace_back(line);
      if (inDefaults && !written && !insertAt) insertAt = out.size();
      continue;
    }
    if (inDefaults && keyOf(line) == kSchemeMimeType) {
      // The first earlier default is replaced in place, any repeat dropped.
      if (!written) out.push_back(ourLine);
      written = true;
      continue;
    }
    out.emplace_back(line);
    if (inDefaults && !written && !isBlank(line) && insertAt) insertAt = out.size();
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

namespace {

// Every start registers afresh, but a file that already holds exactly the
// registration is left alone: rewriting it costs a synced write per file on
// each start and changes nothing.
void writeIfChanged(const std::string& path, const std::string& text,
                    const std::optional<std::string>& current) {
  if (current != text) replaceWholeFile(path, text);
}

}  // namespace

void registerScheme(const std::string& exePath, const XdgDirs& dirs) {
  if (dirs.dataHome.empty() || dirs.configHome.empty()) {
    throw std::runtime_error("Cannot find the user's data and configuration folders.");
  }
  const std::string entry = dirs.dataHome + "/applications/" + kDesktopEntryName;
  writeIfChanged(entry, desktopEntryText(exePath), readWholeFile(entry));

  const std::string mimeapps = resolvedTarget(dirs.configHome + "/mimeapps.list");
  const std::optional<std::string> current = readWholeFile(mimeapps);
  writeIfChanged(mimeapps, mergeMimeappsList(current.value_or("")), current);
}

}  // namespace qav::gtk

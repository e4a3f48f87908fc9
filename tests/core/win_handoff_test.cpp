// Reading a link handed over by a later start, and the command Windows runs
// for a link: the pure parts of the Windows hand-off, checked on every platform.
#include "common/win_handoff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/win_cmdline.h"
#include "support/win_splitters.h"

namespace qav {
namespace {

// UTF-16 text as bytes, the way WM_COPYDATA carries it, at an offset from an
// aligned start so that a reader that assumes alignment is caught.
struct Payload {
  std::vector<unsigned char> storage;
  std::size_t offset;
  Payload(const std::u16string& text, std::size_t misalign)
      : storage(text.size() * 2 + misalign), offset(misalign) {
    if (!text.empty()) std::memcpy(storage.data() + offset, text.data(), text.size() * 2);
  }
  const void* data() const { return storage.data() + offset; }
  std::size_t bytes() const { return storage.size() - offset; }
};

std::string describe(const Handoff& h) {
  switch (h.kind) {
    case Handoff::Kind::activate:
      return "activate";
    case Handoff::Kind::invalid:
      return "invalid";
    case Handoff::Kind::link:
      break;
  }
  std::string out = "link:";
  for (char16_t c : h.link) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

TEST(WinHandoffTest, ReadsOnlyWellFormedMessages) {
  const std::u16string link = u"qav://jackin?address=h&port=1";
  const std::u16string withNul = std::u16string(u"qav://a") + u'\0' + u"b";
  const std::u16string loneSurrogate = std::u16string(u"qav://x?p=") + char16_t(0xD800) + u"!";
  const std::u16string atLimit(kMaxHandoffBytes / 2, u'a');
  const std::u16string overLimit(kMaxHandoffBytes / 2 + 1, u'a');
  const Payload plain(link, 0), shifted(link, 1), nul(withNul, 0), surrogate(loneSurrogate, 1),
      full(atLimit, 0), over(overLimit, 0);

  struct Row {
    const char* what;
    std::uint64_t tag;
    const void* data;
    std::size_t bytes;
    std::string expected;
  };
  const Row rows[] = {
      {"a link", kHandoffLinkTag, plain.data(), plain.bytes(),
       "link:qav://jackin?address=h&port=1"},
      {"a link at an odd address", kHandoffLinkTag, shifted.data(), shifted.bytes(),
       "link:qav://jackin?address=h&port=1"},
      // An older later start sends the empty argument as a link.
      {"the empty link brings the window forward", kHandoffLinkTag, nullptr, 0, "activate"},
      {"an unpaired surrogate is kept as it came", kHandoffLinkTag, surrogate.data(),
       surrogate.bytes(), "link:qav://x?p=\\uD800!"},
      {"a link of the largest size", kHandoffLinkTag, full.data(), full.bytes(),
       "link:" + std::string(kMaxHandoffBytes / 2, 'a')},
      {"one unit over the largest size", kHandoffLinkTag, over.data(), over.bytes(), "invalid"},
      {"an odd byte count", kHandoffLinkTag, plain.data(), plain.bytes() - 1, "invalid"},
      {"bytes without data", kHandoffLinkTag, nullptr, 4, "invalid"},
      {"an embedded NUL", kHandoffLinkTag, nul.data(), nul.bytes(), "invalid"},
      {"an activation", kHandoffActivateTag, nullptr, 0, "activate"},
      {"an activation carrying bytes", kHandoffActivateTag, plain.data(), plain.bytes(), "invalid"},
      {"an unknown tag", 0x12345678, plain.data(), plain.bytes(), "invalid"},
      {"an unknown tag without bytes", 0, nullptr, 0, "invalid"},
      {"the link tag in the upper half", kHandoffLinkTag << 32, plain.data(), plain.bytes(),
       "invalid"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(describe(readHandoff(row.tag, row.data, row.bytes)), row.expected);
  }
}

// The registered command, split back as Windows and the launcher's C runtime
// split it, gives the launcher's path and the link placeholder unchanged.
TEST(WinHandoffTest, SchemeCommandSplitsIntoThePathAndTheLink) {
  const char* paths[] = {
      "C:\\Games\\qav-web-launcher.exe",
      "C:\\Program Files\\QAV Web Launcher\\qav-web-launcher.exe",
      "C:\\a\tb\\x;y&z^%PATH%\\l.exe",
      "\\\\server\\share\\with space\\l.exe",
      "C:\\trailing\\\\l.exe",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const std::string narrow(path);
    const std::u16string command = schemeCommandLine(std::u16string(narrow.begin(), narrow.end()));
    const std::string line(command.begin(), command.end());
    EXPECT_EQ(line, "\"" + narrow + "\" \"%1\"");
    const test_support::Argv expected = {narrow, "%1"};
    EXPECT_EQ(test_support::splitLikeShell(line), expected);
    EXPECT_EQ(test_support::splitLikeCRuntime(line), expected);
  }

  // Text beyond ASCII, an unpaired surrogate included, passes through as it is.
  const std::u16string odd =
      std::u16string(u"C:\\Spiele\\\u00FC\U0001F3AE") + char16_t(0xDC00) + u"\\l.exe";
  EXPECT_EQ(schemeCommandLine(odd), u"\"" + odd + u"\" \"%1\"");
}

TEST(WinHandoffTest, SchemeCommandRefusesAPathItCannotCarry) {
  const std::u16string paths[] = {
      u"C:\\a\"b\\l.exe",
      std::u16string(u"C:\\a") + u'\0' + u"\\l.exe",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.size());
    EXPECT_THROW(schemeCommandLine(path), CommandLineError);
  }
}

}  // namespace
}  // namespace qav

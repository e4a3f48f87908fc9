/*
 * Sorts a received message into link, activation or invalid, and separately builds the quoted
 * command for links; neither function keeps state between calls.
 */
#include "common/win_handoff.h"

#include <cstring>

#include "common/win_cmdline.h"

namespace qav {

Handoff readHandoff(std::uint64_t tag, const void* data, std::size_t bytes) {
  // The kind starts as invalid, so a return before it is set refuses the message.
  Handoff read;
  if (tag == kHandoffActivateTag) {
    if (bytes == 0) read.kind = Handoff::Kind::activate;
    return read;
  }
  if (tag != kHandoffLinkTag) return read;
  if (bytes % sizeof(char16_t) != 0 || bytes > kMaxHandoffBytes) return read;
  if (bytes != 0 && data == nullptr) return read;
  if (bytes == 0) {
    read.kind = Handoff::Kind::activate;
    return read;
  }
  std::u16string link(bytes / sizeof(char16_t), u'\0');
  std::memcpy(link.data(), data, bytes);
  if (link.find(u'\0') != std::u16string::npos) return read;
  read.kind = Handoff::Kind::link;
  read.link = std::move(link);
  return read;
}

std::u16string schemeCommandLine(std::u16string_view exePath) {
  // The explicit count of 2 keeps the NUL in the searched set; otherwise the literal would end at
  // the quote.
  if (exePath.find_first_of(u"\"\0", 0, 2) != std::u16string_view::npos) {
    throw CommandLineError("The launcher's path holds a double quote or a NUL character.");
  }
  std::u16string command = u"\"";
  command += exePath;
  command += u"\" \"%1\"";
  return command;
}

}  // namespace qav

// What a later start of the Windows launcher hands to the running one, and
// the command Windows runs for a link: text work with no system call in it,
// so it is tested on every platform. Texts are UTF-16, as Windows has them;
// a path or link is never converted on the way, so nothing a file name may
// hold (an unpaired surrogate included) is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

// WM_COPYDATA's dwData for a link (UTF-16, no terminating null) and for a
// start without a link, which asks the running copy to bring its window up.
inline constexpr std::uint64_t kHandoffLinkTag = 0x514C4E4B;      // "QLNK"
inline constexpr std::uint64_t kHandoffActivateTag = 0x51414354;  // "QACT"
// The running copy's reply to a hand-off: TRUE when it took the message,
// FALSE when it refused it as malformed, and this while it is closing: the
// later start keeps looking, and once the closing copy has ended it becomes
// the first copy itself. A copy that is closing never takes a link it could
// no longer handle.
inline constexpr std::uint64_t kHandoffClosingReply = 0x51434C53;  // "QCLS"
// Far above the longest command line Windows starts a program with
// (32,767 UTF-16 units).
inline constexpr std::size_t kMaxHandoffBytes = std::size_t{64} * 1024;

// A received hand-off message, read.
struct Handoff {
  enum class Kind {
    link,      // `link` holds the handed-over link, never empty
    activate,  // a start without a link (or with the empty one)
    invalid,   // not a well-formed message from a later start: refuse it
  };
  Kind kind = Kind::invalid;
  std::u16string link;
};

// Reads a WM_COPYDATA payload: `tag` is its dwData, `bytes` bytes at `data`
// its content (null when `bytes` is 0). A link needs an even byte count of at
// most kMaxHandoffBytes and no NUL; an activation carries no bytes. A link
// message without bytes is read as an activation: the empty argument is a
// start without a link, whichever copy reads it. Any other tag, size or
// content is invalid. `data` need not be aligned.
Handoff readHandoff(std::uint64_t tag, const void* data, std::size_t bytes);

// The command Windows runs for a link: the executable's path in double
// quotes, one blank, and "%1" in double quotes, which Windows replaces with
// the link. Windows cuts the program's path at the next double quote and a
// NUL ends the registry value, so a path holding either (which no Windows
// file name does) throws CommandLineError.
std::u16string schemeCommandLine(std::u16string_view exePath);

}  // namespace qav

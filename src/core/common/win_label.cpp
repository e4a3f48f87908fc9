/*
 * Doubles each ampersand in a single pass: "R&D" comes out as "R&&D".
 */
#include "common/win_label.h"

namespace qav {

std::string literalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace qav

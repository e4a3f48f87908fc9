// Any text a web page can put in a link: the parse must end in an action, no
// action, or one of its two failures. A link it reads holds no control
// character and nothing but UTF-8, and every field it hands on is valid UTF-8
// (the client gets it as text, never with a character replaced).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/uri.h"
#include "common/web_actions.h"

namespace {

void requireText(const std::string& value) {
  // Throws on anything that is not well-formed UTF-8.
  (void)nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void requireReadableLink(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20) std::abort();
  }
  requireText(std::string(text));
  if (text.find("\xEF\xBF\xBD") != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    qav::parseUri(text);
    requireReadableLink(text);
  } catch (const qav::UriParseError& e) {
    if (e.offset > size) std::abort();
  }
  try {
    auto action = qav::parseWebAction(text);
    if (auto* j = dynamic_cast<const qav::JackinAction*>(action.get())) {
      requireText(j->address);
      requireText(j->port);
    } else if (auto* b = dynamic_cast<const qav::BattleOnlyAction*>(action.get())) {
      requireText(b->mobUrl);
      requireText(b->player);
    }
  } catch (const qav::UriParseError& e) {
    if (e.offset > size) std::abort();
  } catch (const qav::WebActionError&) {
  }
  for (const auto& [key, value] : qav::parseFormQuery(text)) {
    requireText(key);
    requireText(value);
  }
  for (const auto& [key, value] : qav::readFormPairs(text)) {
    try {
      requireText(qav::formText(value));
    } catch (const qav::UriParseError& e) {
      if (e.offset > size) std::abort();
    }
  }
  return 0;
}

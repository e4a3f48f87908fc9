// Texts put into Windows controls, worked on as UTF-8 before they are widened.
#pragma once

#include <string>
#include <string_view>

namespace qav {

// `text` with every "&" doubled. The dialog manager reads "&x" in a control's
// text as a keyboard shortcut (and screen readers drop the "&"); doubled, a
// label such as a folder named "R&D" stays literal. "&" is ASCII and never a
// byte of a longer UTF-8 sequence, so the text stays well-formed.
std::string literalText(std::string_view text);

}  // namespace qav

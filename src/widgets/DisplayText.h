#pragma once
// Text from the service as a grid shows it. A name may carry explicit
// direction controls (U+202E and the like) that would reorder it, or the
// cells beside it, into looking like another name ("elpmaxe.live"). Shown,
// the text is one isolated run (FSI ... PDI) in which each such control is
// written out as its code point instead of acting; the text itself, as sent
// and stored, is never changed.
#include <QString>

#include <string_view>

namespace halvorn {

// Whether `c` is one of the explicit direction controls: U+202A-U+202E,
// U+2066-U+2069, U+200E, U+200F, U+061C.
bool IsDirectionControl(char32_t c);

// The text with each control written out as "<U+XXXX>": what a screen
// reader is given, where there is no neighbour to isolate from.
QString WithControlsShown(std::string_view utf8);

// FSI, WithControlsShown, PDI: what a cell draws.
QString DisplayText(std::string_view utf8);

}  // namespace halvorn

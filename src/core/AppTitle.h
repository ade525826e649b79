#pragma once
// The program's title: the main window's, and that of its plain message and
// error boxes.

namespace halvorn {

inline constexpr const char* kAppTitle = "Halvorn智能DNS";

}  // namespace halvorn

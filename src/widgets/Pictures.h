#pragma once
// The pictures drawn from SVG at build time, at the sizes they are shown in
// (24 px, and 48 px for a doubled screen).
#include <QIcon>
#include <QString>

namespace halvorn {

// The program's icon, for its windows and the notification area.
QIcon ProgramIcon();
// The program's icon with a warning badge: the last update pass did not complete.
QIcon ProgramErrorIcon();

// A toolbar button's picture: `name` and its own picture for the disabled
// button, "<name>-disabled".
QIcon ToolbarIcon(const QString& name);

}  // namespace halvorn

// The program's own icon, the one its menu entry shows, for its windows.
#pragma once

#include <QIcon>

namespace vornik::opostest {

// Drawn from the SVG built into the program (the file the package installs
// under icons/hicolor), at the sizes window managers ask for; no image plugin needed.
QIcon programIcon();

}  // namespace vornik::opostest

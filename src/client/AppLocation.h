#pragma once
// Where the program runs from: ExeName is the executable's full path;
// AppPath, ending in "/", holds Config.ini and data.mdb, chosen by the rule
// of platform/AppHome.h (which may create and seed the per-user directory).
#include <cstdio>
#include <string>

namespace halvorn {

struct AppLocation {
    std::string ExeName;
    std::string AppPath;
};

// This executable's location; what goes wrong while choosing AppPath is
// written to `problems`. Without `seed`, a per-user directory that is not
// there yet is not made (for a program that only reads).
AppLocation LocateApp(std::FILE* problems, bool seed = true);

}  // namespace halvorn

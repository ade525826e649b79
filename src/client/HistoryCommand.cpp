/*
 * Prints the recorded passes of the located data.mdb, with seeding off so that reading creates no
 * directory.
 */
#include "client/HistoryCommand.h"

#include "client/AppLocation.h"
#include "store/PassHistory.h"

namespace halvorn {

int PrintHistoryCommand(std::size_t count, std::FILE* out, std::FILE* err) {
    const AppLocation location = LocateApp(err, false);
    return PrintPassHistory(location.AppPath + "data.mdb", count, out, err);
}

}  // namespace halvorn

/*
 * Asks Qt for the generic data location, which has no application's name appended.
 */
#include "state_folder.h"

#include <QStandardPaths>

namespace morvelt {

QString userStateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace morvelt

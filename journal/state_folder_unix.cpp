/*
 * An unset and an empty variable alike fall back to the home folder.
 */
#include "state_folder.h"

#include <QDir>

namespace morvelt {

QString userStateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return state.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : state;
}

} // namespace morvelt

#pragma once

#include <QString>

namespace morvelt {

// The journal's own folders and files hold who pressed what and where:
// they are made readable by their owner alone, whatever the umask.

// Makes the folder and whichever of its parents are missing, each 0700. A
// folder that is there already stays as it is. False, and why, when one
// cannot be made.
bool makePrivateFolder(const QString &path, QString *error);

// Makes an empty file 0600 where there is none, its missing folders as
// makePrivateFolder does. A file that is there already stays as it is.
bool makePrivateFile(const QString &path, QString *error);

} // namespace morvelt

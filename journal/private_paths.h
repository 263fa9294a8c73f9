#pragma once

#include <QString>

namespace morvelt {

// The journal's own folders and files hold who pressed what and where:
// they are made readable by their owner alone, whatever the umask. A folder
// on their path that another user could have put there or changed (one of
// another user's, or one that others can write to, where they could plant a
// symbolic link) is never used, as ssh never uses such a folder for its
// keys.

// What a folder on such a path is, as far as the decision goes.
struct FolderFacts
{
    enum class Owner { Me, System, Other };

    Owner owner = Owner::Me;
    QString ownerName;      // for messages
    bool link = false;      // the name is a symbolic link (its target is checked as a path of its own)
    bool folder = true;     // a folder (or a link); anything else fails as the system says
    bool groupWrites = false;
    bool othersWrite = false;
    bool sticky = false;    // then no one but an entry's owner moves or removes it
    bool groupOfMine = false; // the group is the user's own, with no other member
    QString groupName;
    unsigned mode = 0;      // the permission bits, for messages
};

// Why the folder at `path` must not hold the journal's files, or an empty
// text where it may.
QString folderRefusal(const QString &path, const FolderFacts &facts);

// Whether every folder that is there on the way to `path` (itself too, where
// it is there) may hold the journal's files; false, and why, where one may
// not. Nothing is made.
bool checkPrivatePath(const QString &path, QString *error);

// Makes the folder and whichever of its parents are missing, each 0700. A
// folder that is there already stays as it is, if checkPrivatePath takes it.
// False, and why, when one cannot be made or must not be used.
bool makePrivateFolder(const QString &path, QString *error);

// Makes an empty file 0600 where there is none, its missing folders as
// makePrivateFolder does, never through a symbolic link. A file that is
// there already stays as it is.
bool makePrivateFile(const QString &path, QString *error);

} // namespace morvelt

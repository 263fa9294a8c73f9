/*
 * Decides from a folder's facts alone, without touching the disk, whether it may hold the
 * journal's files, and words the reason where it may not.
 */
#include "private_paths.h"

namespace morvelt {

QString folderRefusal(const QString &path, const FolderFacts &facts)
{
    // Tested before the pass for links and sticky folders, so another user's link or sticky folder
    // is refused too. A folder of the system's with mode 1777 gets through, being sticky.
    if (facts.owner == FolderFacts::Owner::Other)
        return QStringLiteral("%1 %2 belongs to %3, another user: Morvelt keeps its journal and its spool only in "
                              "folders of your own or of the system's; give another place")
            .arg(facts.link ? QStringLiteral("the symbolic link") : QStringLiteral("the folder"), path,
                 facts.ownerName);
    // A link of one's own goes where one has put it; where it leads is
    // checked in turn.
    if (facts.link || !facts.folder || facts.sticky)
        return {};
    // Padded to four octal digits: 0775 would otherwise show as "775".
    const QString mode = QString::number(facts.mode & 07777, 8).rightJustified(4, u'0');
    if (facts.othersWrite)
        return QStringLiteral("everyone can write to the folder %1 (mode %2), and so put something else in the place "
                              "of what Morvelt keeps there: take that right away (chmod o-w %1) or give another "
                              "place")
            .arg(path, mode);
    // Where everyone can write as well, the test above has already answered.
    if (facts.groupWrites && !facts.groupOfMine)
        return QStringLiteral("the group %3 can write to the folder %1 (mode %2), and so put something else in the "
                              "place of what Morvelt keeps there: take that right away (chmod g-w %1) or give "
                              "another place")
            .arg(path, mode, facts.groupName);
    return {};
}

} // namespace morvelt

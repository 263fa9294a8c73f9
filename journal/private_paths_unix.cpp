// The journal's own folders and files on a POSIX system: who owns a folder
// and who may write to it, from lstat(); folders made with mkdir(), files
// with open(O_EXCL | O_NOFOLLOW).
#include "private_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

namespace {

QString systemError(const QString &path)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

QString userName(uid_t uid)
{
    if (const passwd *user = ::getpwuid(uid))
        return QString::fromLocal8Bit(user->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

// Whether the group is the user's own private one: of the user's name, the
// user's first group, and with no member but the user.
bool isGroupOfMine(gid_t gid, QString *name)
{
    const group *found = ::getgrgid(gid);
    if (!found) {
        *name = QStringLiteral("group %1").arg(gid);
        return false;
    }
    *name = QString::fromLocal8Bit(found->gr_name);
    const QString me = userName(::geteuid());
    if (gid != ::getegid() || *name != me)
        return false;
    for (char **member = found->gr_mem; member && *member; ++member)
        if (QString::fromLocal8Bit(*member) != me)
            return false;
    return true;
}

// The facts of what is at `path`, without following a link there; false
// where nothing is there.
bool readFacts(const QString &path, FolderFacts *facts, QString *error)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno != ENOENT)
            *error = systemError(path);
        return false;
    }
    const uid_t me = ::geteuid();
    facts->owner = status.st_uid == me ? FolderFacts::Owner::Me
        : status.st_uid == 0           ? FolderFacts::Owner::System
                                       : FolderFacts::Owner::Other;
    // A name is looked up only for a message (it may ask a directory server).
    if (facts->owner == FolderFacts::Owner::Other)
        facts->ownerName = userName(status.st_uid);
    facts->link = S_ISLNK(status.st_mode);
    facts->folder = S_ISDIR(status.st_mode) || facts->link;
    facts->groupWrites = (status.st_mode & S_IWGRP) != 0;
    facts->othersWrite = (status.st_mode & S_IWOTH) != 0;
    facts->sticky = (status.st_mode & S_ISVTX) != 0;
    facts->groupOfMine = facts->groupWrites && isGroupOfMine(status.st_gid, &facts->groupName);
    facts->mode = status.st_mode & 07777;
    return true;
}

// Checks each folder of the path that is there, from the top down; returns
// the deepest one that is there, or an empty text with `error` set.
QString checkFolders(const QString &absolute, QString *error)
{
    QString deepest = QStringLiteral("/");
    QString at;
    for (const QString &part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        at += u'/' + part;
        FolderFacts facts;
        QString failed;
        if (!readFacts(at, &facts, &failed)) {
            if (!failed.isEmpty()) {
                *error = failed;
                return {};
            }
            break;
        }
        if (const QString why = folderRefusal(at, facts); !why.isEmpty()) {
            *error = why;
            return {};
        }
        deepest = at;
    }
    return deepest;
}

} // namespace

bool checkPrivatePath(const QString &path, QString *error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString deepest = checkFolders(absolute, error);
    if (deepest.isEmpty())
        return false;
    // Where a link of one's own stands on the way, where it leads is checked
    // too.
    const QString real = QFileInfo(deepest).canonicalFilePath();
    return real.isEmpty() || real == deepest || !checkFolders(real, error).isEmpty();
}

bool makePrivateFolder(const QString &path, QString *error)
{
    if (!checkPrivatePath(path, error))
        return false;
    // The missing part of the path, from the top down.
    QStringList missing;
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path()) {
        missing.prepend(folder);
        if (folder == u"/")
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), 0700) != 0) {
            // Another bench made it a moment ago: it is theirs to set, if it
            // may be used at all.
            if (errno == EEXIST && QFileInfo(folder).isDir()) {
                if (!checkPrivatePath(folder, error))
                    return false;
                continue;
            }
            *error = systemError(folder);
            return false;
        }
        // The umask may take more than the others' bits away.
        if (::chmod(name.constData(), 0700) != 0) {
            *error = systemError(folder);
            return false;
        }
    }
    return true;
}

bool makePrivateFile(const QString &path, QString *error)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return true;
        *error = systemError(path);
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    if (!ok)
        *error = systemError(path);
    ::close(fd);
    return ok;
}

} // namespace morvelt

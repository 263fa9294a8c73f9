#include "number_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace morvelt {

namespace {

QByteArray record(quint8 type, quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xff));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (const char byte : std::as_const(bytes))
        sum += quint8(byte);
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

} // namespace

QByteArray intelHex(quint32 address, const QByteArray &bytes)
{
    QByteArray hex;
    quint32 upper = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const quint32 here = address + quint32(at);
        if (here >> 16 != upper) {
            upper = here >> 16;
            QByteArray page;
            page.append(char(upper >> 8)).append(char(upper & 0xff));
            hex += record(4, 0, page);
        }
        // Up to 16 bytes, never across a 64 KiB page.
        const qsizetype length = std::min<qsizetype>({16, bytes.size() - at, qsizetype(0x10000 - (here & 0xffff))});
        hex += record(0, quint16(here & 0xffff), bytes.mid(at, length));
        at += length;
    }
    return hex + record(1, 0, {});
}

QString NumberFiles::folderPrefix()
{
    return QDir::tempPath() + QStringLiteral("/morvelt-board-");
}

void removeStaleNumberFolders()
{
    const QString prefix = NumberFiles::folderPrefix();
    const QDir temp(QFileInfo(prefix).path());
    const QString start = QFileInfo(prefix).fileName();
    for (const QFileInfo &folder : temp.entryInfoList({start + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // morvelt-board-PID-XXXXXX, of this user
        const QStringList parts = folder.fileName().mid(start.size()).split(u'-');
        bool number = false;
        const qint64 pid = parts.value(0).toLongLong(&number);
        // Another user's cannot be deleted (the temporary folder is
        // sticky), and is left alone.
        if (!number || parts.size() != 2 ||  pid == QCoreApplication::applicationPid() || processIsRunning(pid))
            continue;
        QDir(folder.filePath()).removeRecursively();
    }
}

NumberFiles::NumberFiles() = default;

NumberFiles::~NumberFiles()
{
    clear();
}

QString NumberFiles::write(const QString &name, quint32 address, const QByteArray &bytes, QString *error)
{
    static const bool swept = [] {
        removeStaleNumberFolders();
        return true;
    }();
    Q_UNUSED(swept)
    if (!m_folder) {
        // QTemporaryDir makes it 0700.
        m_folder = std::make_unique<QTemporaryDir>(folderPrefix() + QString::number(QCoreApplication::applicationPid())
                                                   + QStringLiteral("-XXXXXX"));
        if (!m_folder->isValid()) {
            *error = m_folder->errorString();
            m_folder.reset();
            return {};
        }
    }
    const QString path = m_folder->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = file.errorString();
        return {};
    }
    const QByteArray hex = intelHex(address, bytes);
    if (file.write(hex) != hex.size() || !file.flush()) {
        *error = file.errorString();
        file.close();
        QFile::remove(path);
        return {};
    }
    file.close();
    m_paths << path;
    return path;
}

void NumberFiles::clear()
{
    m_paths.clear();
    m_folder.reset(); // removes the folder and all in it
}

} // namespace morvelt

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace morvelt {

// The small Intel HEX files of a press's board number, for a place
// {board:SERIES:hex@ADDRESS:FORM} of its command line: written before the
// run, in a folder of this run's own that only its owner may open, and
// deleted with that folder after it. A folder left by a Morvelt that was
// killed is deleted by the next Morvelt that writes one.
class NumberFiles
{
public:
    NumberFiles();
    ~NumberFiles();
    NumberFiles(const NumberFiles &) = delete;
    NumberFiles &operator=(const NumberFiles &) = delete;

    // Writes `bytes` at `address` as a file named `name` (letters, digits
    // and _ . - @ only); its path, or empty and `error` where it cannot be.
    QString write(const QString &name, quint32 address, const QByteArray &bytes, QString *error);
    // Deletes every file written and their folder.
    void clear();

    const QStringList &paths() const { return m_paths; }

    // The prefix of the folders, in the system's temporary folder.
    static QString folderPrefix();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QStringList m_paths;
};

// `bytes` at `address` in Intel HEX: data records of up to 16 bytes, an
// extended linear address record before data above 64 KiB, the end record;
// CR LF after each.
QByteArray intelHex(quint32 address, const QByteArray &bytes);

// Deletes the folders of number files whose Morvelt has ended (killed: its
// own clean-up never ran). Called once, by the first write of a process.
void removeStaleNumberFolders();

// Whether the process `pid` of this computer is still running.
bool processIsRunning(qint64 pid);

} // namespace morvelt

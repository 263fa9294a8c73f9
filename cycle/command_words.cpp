#include "command_words.h"

#include "text_decoding.h"

#include <QProcess>

namespace morvelt {

namespace {

// avrdude's parsing of an operation: the memory up to the first colon, one
// letter of operation, then the file up to the last colon when one letter
// of format follows it (so a file name may hold colons, "C:/fw/a.hex:i").
UpdateOperation parseOperation(const QString &text)
{
    const qsizetype firstColon = text.indexOf(u':');
    // The short form, also with a drive letter: "a.hex", "C:/fw/a.hex".
    const bool driveLetter = firstColon == 1 && text.size() > 2 && (text.at(2) == u'/' || text.at(2) == u'\\');
    if (firstColon < 0 || driveLetter)
        return {QStringLiteral("flash"), u'w', text, QStringLiteral("a")};

    UpdateOperation operation;
    operation.memory = text.left(firstColon);
    const QString rest = text.mid(firstColon + 1);
    operation.op = rest.isEmpty() ? QChar() : rest.at(0);
    QString file = rest.mid(2);
    const qsizetype lastColon = file.lastIndexOf(u':');
    if (lastColon >= 0 && lastColon == file.size() - 2) {
        operation.format = file.right(1);
        file.truncate(lastColon);
    }
    operation.file = file;
    return operation;
}

} // namespace

QStringList commandWords(const QByteArray &commandLine)
{
    return QProcess::splitCommand(decodeLaunchText(commandLine));
}

QList<UpdateOperation> updateOperations(const QStringList &words)
{
    QList<UpdateOperation> operations;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == u"--")
            break;
        if (word == u"-U" && i + 1 < words.size())
            operations.append(parseOperation(words.at(++i)));
        else if (word.startsWith(u"-U") && word.size() > 2)
            operations.append(parseOperation(word.mid(2)));
    }
    return operations;
}

} // namespace morvelt

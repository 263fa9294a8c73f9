/*
 * Works out which files a command line takes from a folder, hashes them, and decides whether a
 * press may run against what was released. readReleaseContent gathers the content,
 * releaseFingerprint condenses it to a short mark, and checkRelease sets a fresh content against
 * the stored one, answering with a refusal text or the release's id. Paths are compared as plain
 * strings, so the released and the fresh content must be read from the same spelling of the
 * folder. The functions keep no state between calls; the text builders at the end word the
 * refusals in Russian.
 */
#include "release.h"

#include "board_placeholder.h"
#include "command_words.h"
#include "firmware_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace morvelt {

namespace {

bool insideFolder(const QString &path, const QString &folder)
{
    // The slash keeps a sibling with the same beginning out: /srv/fw2/a.hex is not inside /srv/fw.
    // `path` must be clean already, or a ".." in it would slip past this comparison of text.
    return path.startsWith(QDir::cleanPath(folder) + u'/');
}

// A read error travels in the result instead of dropping the file, so that checkRelease can name
// the file and the reason.
ReleasedFile readFile(ReleasedFile::Kind kind, const QString &path)
{
    FirmwareFile file;
    file.path = path;
    readFirmwareFile(&file);
    return {kind, path, file.size, file.sha256, file.error};
}

// fromJson looks for "named" and takes other words as Firmware, so a change here must be made
// there too.
QString kindName(ReleasedFile::Kind kind)
{
    return kind == ReleasedFile::Kind::Firmware ? QStringLiteral("firmware") : QStringLiteral("named");
}

// An empty refusal is allowed: it lets the press run with no release, hence the id -1 and no
// fingerprint.
ReleaseCheck refused(const QString &refusal)
{
    return {refusal, -1, {}};
}

} // namespace

QString releasedFileName(const QString &path, const QString &folder)
{
    // The 1 skips the slash: with folder /srv/fw (7 characters), /srv/fw/a/x.hex is cut at 8 and
    // gives a/x.hex.
    return insideFolder(path, folder) ? path.mid(QDir::cleanPath(folder).size() + 1) : path;
}

// The -U files go first, so a path that also turns up as a plain word keeps the kind Firmware. The
// order of the list is part of the fingerprint.
ReleaseContent readReleaseContent(const QByteArray &commandLine, const QString &folder)
{
    ReleaseContent content{commandLine, {}};
    const QDir dir(folder);
    QStringList seen;
    const auto take = [&](ReleasedFile::Kind kind, const QString &written) {
        // A board number's place is Morvelt's own, filled at each press.
        if (written.isEmpty() || written.contains(QLatin1String("{board")))
            return;
        // Cleaning resolves ".." before the folder test and gives two spellings of one file the
        // same path, so that it is listed once.
        const QString path = QDir::cleanPath(dir.absoluteFilePath(written));
        if (seen.contains(path))
            return;
        // Named words are candidates, since options and values come through here too; those that
        // are no file of the folder drop out silently. A -U file is kept even when missing, so
        // that its error reaches checkRelease.
        if (kind == ReleasedFile::Kind::Named && (!insideFolder(path, folder) || !QFileInfo(path).isFile()))
            return;
        seen << path;
        content.files << readFile(kind, path);
    };
    const QStringList words = commandWords(commandLine);
    // With avrdude's format "m" the file part holds the values themselves, not a path.
    for (const UpdateOperation &operation : updateOperations(words))
        if (operation.readsFile() && operation.format != u"m")
            take(ReleasedFile::Kind::Firmware, operation.file);
    for (const QString &word : words) {
        take(ReleasedFile::Kind::Named, word);
        // "--config=extra.conf" offers extra.conf; a word that begins with "=" has no option
        // before it and is passed over.
        if (const qsizetype equals = word.indexOf(u'='); equals > 0)
            take(ReleasedFile::Kind::Named, word.mid(equals + 1));
        // "-Cmy.conf" offers my.conf. A bare "-C" is too short, and its value is the next word,
        // which gets its own turn.
        if (word.size() > 2 && word.startsWith(u'-') && word.at(1) != u'-')
            take(ReleasedFile::Kind::Named, word.mid(2));
    }
    return content;
}

// Names go in relative to the folder, so the same files under the same command line in two folders
// can give the same fingerprint.
QString releaseFingerprint(const ReleaseContent &content, const QString &folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(content.commandLine);
    for (const ReleasedFile &file : content.files) {
        hash.addData(QByteArrayView("\n", 1));
        hash.addData(releasedFileName(file.path, folder).toUtf8());
        // The length is given because a NUL literal would otherwise count as empty. The newline
        // and NUL mark where each name and hash begin, so that text cannot move from one to the
        // other unnoticed.
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(file.sha256.toLatin1());
    }
    // Eight hex digits are 32 bits, a mark for people to read; checkRelease compares the whole
    // hashes and the command line itself.
    const QString hex = QString::fromLatin1(hash.result().toHex().left(8));
    return hex.left(4) + u'-' + hex.mid(4);
}

QJsonObject Release::toJson() const
{
    QJsonArray files;
    for (const ReleasedFile &file : content.files)
        files.append(QJsonObject{{QStringLiteral("kind"), kindName(file.kind)},
                                 {QStringLiteral("path"), file.path},
                                 {QStringLiteral("size"), file.size},
                                 {QStringLiteral("sha256"), file.sha256}});
    // The command line goes as base64 because its bytes need not be valid UTF-8, which JSON
    // strings require. Read errors of files are not written.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("folder"), folder},
            {QStringLiteral("fingerprint"), fingerprint},
            {QStringLiteral("commandLine"), QString::fromLatin1(content.commandLine.toBase64())},
            {QStringLiteral("files"), files},
            {QStringLiteral("releasedBy"), releasedBy},
            {QStringLiteral("releasedMs"), releasedMs},
            {QStringLiteral("closedMs"), closedMs},
            {QStringLiteral("order"), order},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("good"), good}};
}

// Missing keys give defaults, not a failure: -1 for the id and sizes, 0 for the times. A release
// without "closedMs" therefore reads as open.
Release Release::fromJson(const QJsonObject &json)
{
    Release release;
    release.id = json.value(QStringLiteral("id")).toInteger(-1);
    release.folder = json.value(QStringLiteral("folder")).toString();
    release.fingerprint = json.value(QStringLiteral("fingerprint")).toString();
    release.content.commandLine = QByteArray::fromBase64(json.value(QStringLiteral("commandLine")).toString().toLatin1());
    for (const QJsonValue &value : json.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        release.content.files.append(
            {file.value(QStringLiteral("kind")).toString() == u"named" ? ReleasedFile::Kind::Named
                                                                        : ReleasedFile::Kind::Firmware,
             file.value(QStringLiteral("path")).toString(), file.value(QStringLiteral("size")).toInteger(-1),
             file.value(QStringLiteral("sha256")).toString(), {}});
    }
    release.releasedBy = json.value(QStringLiteral("releasedBy")).toString();
    release.releasedMs = json.value(QStringLiteral("releasedMs")).toInteger();
    release.closedMs = json.value(QStringLiteral("closedMs")).toInteger();
    release.order = json.value(QStringLiteral("order")).toString();
    release.quantity = json.value(QStringLiteral("quantity")).toInteger();
    release.good = json.value(QStringLiteral("good")).toInteger();
    return release;
}

// The order of the tests picks the message: a file that changed is named even when the command
// line changed as well.
ReleaseCheck checkRelease(const QList<Release> &known, const QString &folder, const ReleaseContent &now,
                          bool required)
{
    const Release *open = nullptr;
    // The list is newest first, so the newest open release of the folder is the one that counts.
    for (const Release &release : known)
        if (release.isOpen() && release.folder == folder) {
            open = &release;
            break;
        }
    if (!open) {
        // A closed release refuses the press even where none is required; a folder that never had
        // one is refused only if `required`.
        for (const Release &release : known)
            if (release.folder == folder)
                return refused(releaseClosedText(release.fingerprint));
        return refused(required ? releaseRequiredText() : QString());
    }
    const QString &fingerprint = open->fingerprint;
    for (const ReleasedFile &file : now.files) {
        const QString name = releasedFileName(file.path, folder);
        const auto released = std::find_if(open->content.files.cbegin(), open->content.files.cend(),
                                           [&](const ReleasedFile &r) { return r.path == file.path; });
        if (released == open->content.files.cend())
            return refused(file.kind == ReleasedFile::Kind::Firmware ? releaseNewFileText(name, fingerprint)
                                                              : releaseLineChangedText(fingerprint));
        // This goes before the hash test: an unreadable file has an empty hash and would otherwise
        // be reported as changed.
        if (!file.error.isEmpty())
            return refused(releaseFileUnreadableText(name, fingerprint, file.error));
        if (file.sha256 != released->sha256)
            return refused(released->kind == ReleasedFile::Kind::Firmware ? releaseFileChangedText(name, fingerprint)
                                                                   : releaseProgramChangedText(name, fingerprint));
    }
    // Compared byte for byte, so even one more blank refuses the press.
    if (now.commandLine != open->content.commandLine)
        return refused(releaseLineChangedText(fingerprint));
    // A named file of the release that is no longer there is named no more.
    for (const ReleasedFile &released : open->content.files) {
        const bool there = std::any_of(now.files.cbegin(), now.files.cend(),
                                       [&](const ReleasedFile &file) { return file.path == released.path; });
        if (!there) {
            // Read again just to learn the reason for the message; where reading reports no error,
            // the fallback text stands in.
            FirmwareFile gone;
            gone.path = released.path;
            readFirmwareFile(&gone);
            return refused(releaseFileUnreadableText(releasedFileName(released.path, folder), fingerprint,
                                                     gone.error.isEmpty() ? QStringLiteral("not a file") : gone.error));
        }
    }
    return {{}, open->id, fingerprint};
}

namespace {

// Starts with a comma and ends the sentence, so the text before it must have no full stop.
QString notStarted()
{
    return QStringLiteral(", поэтому программирование не начато.");
}

QString releaseAgain()
{
    return QStringLiteral(" Верните выпущенный файл или попросите технолога выпустить папку заново (morvelt "
                          "--release).");
}

} // namespace

QString releaseFileChangedText(const QString &file, const QString &fingerprint)
{
    // Both values are put in by one arg() call, so a "%2" within a file name stays as it is.
    return QStringLiteral("Файл %1 изменился после выпуска %2").arg(file, fingerprint) + notStarted() + releaseAgain();
}

QString releaseProgramChangedText(const QString &file, const QString &fingerprint)
{
    return QStringLiteral("Файл %1, который запускает командная строка, изменился после выпуска %2")
               .arg(file, fingerprint)
        + notStarted() + releaseAgain();
}

// Used for a -U file the release lacks; an unknown named file gets releaseLineChangedText instead.
QString releaseNewFileText(const QString &file, const QString &fingerprint)
{
    return QStringLiteral("Командная строка пишет или сверяет файл %1, которого нет в выпуске %2")
               .arg(file, fingerprint)
        + notStarted()
        + QStringLiteral(" Верните выпущенную командную строку или попросите технолога выпустить папку заново "
                         "(morvelt --release).");
}

QString releaseFileUnreadableText(const QString &file, const QString &fingerprint, const QString &why)
{
    return QStringLiteral("Файл %1 выпуска %2 не читается (%3)").arg(file, fingerprint, why) + notStarted()
        + releaseAgain();
}

QString releaseLineChangedText(const QString &fingerprint)
{
    return QStringLiteral("Командная строка в avrdude.conf изменилась после выпуска %1").arg(fingerprint)
        + notStarted()
        + QStringLiteral(" Верните выпущенную строку или попросите технолога выпустить папку заново (morvelt "
                         "--release).");
}

QString releaseClosedText(const QString &fingerprint)
{
    return QStringLiteral("Выпуск %1 этой папки закрыт").arg(fingerprint) + notStarted()
        + QStringLiteral(" Попросите технолога выпустить папку заново (morvelt --release).");
}

QString releaseRequiredText()
{
    return QStringLiteral("Эта папка не выпущена, а на линии программируют только выпущенную прошивку")
        + notStarted() + QStringLiteral(" Попросите технолога выпустить папку (morvelt --release).");
}

QString orderDoneText(const QString &order, qint64 quantity)
{
    return QStringLiteral("Заказ %1 выполнен: готовы все %2 плат").arg(order).arg(quantity) + notStarted()
        + QStringLiteral(" Для новых плат технолог выпускает папку с новым заказом (morvelt --release=ПАПКА "
                         "--order=ЗАКАЗ --quantity=N).");
}

// Gives the recorded count too, as boards given out may not be finished: with 480 good of 500 it
// reads "480 из 500".
QString orderGivenOutText(const QString &order, qint64 good, qint64 quantity)
{
    return QStringLiteral("Все платы заказа %1 уже выданы другим стендам, в журнале готово %2 из %3")
               .arg(order)
               .arg(good)
               .arg(quantity)
        + notStarted()
        + QStringLiteral(" Заказ закончат стенды, у которых остались его платы; стенд, закрытый аварийно, "
                         "вернёт их, когда его запустят снова.");
}

QString orderNoSlotText(const QString &order)
{
    return QStringLiteral("Журнал ещё не выдал этому компьютеру плат заказа %1").arg(order) + notStarted()
        + QStringLiteral(" Нажмите ещё раз; если это повторяется, журнал недоступен: проверьте связь с ним.");
}

// Expects a release with an order; with an empty name the text would start at the colon.
QString orderProgressText(const Release &release)
{
    return QStringLiteral("%1: %2 из %3").arg(release.order).arg(release.good).arg(release.quantity);
}

} // namespace morvelt

#include "press_record.h"

#include "number_file.h"

#include <QJsonArray>

namespace morvelt {

QString PressRecord::firmwareSha256() const
{
    // A board number's file is new at every press: it says nothing of the
    // firmware.
    const QString numberFiles = NumberFiles::folderPrefix();
    for (const FirmwareFile &file : firmware)
        if (!file.path.startsWith(numberFiles))
            return file.sha256;
    return {};
}

QString PressRecord::outcome() const
{
    QStringList texts;
    for (const ShownMessage &message : messages)
        texts << message.text;
    if (!launchFileError.isEmpty())
        texts << launchFileError;
    return texts.join(QStringLiteral(" | "));
}

QJsonObject PressRecord::toJson() const
{
    QJsonArray files;
    for (const FirmwareFile &file : firmware)
        files.append(QJsonObject{{QStringLiteral("memory"), file.memory},
                                 {QStringLiteral("operation"), file.operation},
                                 {QStringLiteral("path"), file.path},
                                 {QStringLiteral("size"), file.size},
                                 {QStringLiteral("sha256"), file.sha256},
                                 {QStringLiteral("error"), file.error}});
    QJsonArray shown;
    for (const ShownMessage &message : messages)
        shown.append(QJsonObject{{QStringLiteral("kind"), message.kind},
                                 {QStringLiteral("text"), message.text},
                                 {QStringLiteral("detail"), message.detail}});
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("started"), startedMs},
        {QStringLiteral("ended"), endedMs},
        {QStringLiteral("host"), host},
        {QStringLiteral("user"), user},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("title"), title},
        {QStringLiteral("commandLine"), commandLine},
        {QStringLiteral("titleBytes"), QString::fromLatin1(titleBytes.toBase64())},
        {QStringLiteral("commandLineBytes"), QString::fromLatin1(commandLineBytes.toBase64())},
        {QStringLiteral("firmware"), files},
        {QStringLiteral("messages"), shown},
        {QStringLiteral("launchFileError"), launchFileError},
        {QStringLiteral("runEnd"), runEnd},
        {QStringLiteral("exitCode"), exitCode},
        {QStringLiteral("startError"), startError},
        {QStringLiteral("outputBytes"), outputBytes},
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("bench"), bench},
        {QStringLiteral("boardSeries"), board.series},
        {QStringLiteral("boardNumber"), board.number},
        {QStringLiteral("boardLabel"), board.label},
        {QStringLiteral("releaseId"), releaseId},
        {QStringLiteral("releaseFingerprint"), releaseFingerprint},
        {QStringLiteral("orderSlot"), orderSlot},
    };
}

PressRecord PressRecord::fromJson(const QJsonObject &json)
{
    PressRecord record;
    record.id = json.value(QStringLiteral("id")).toString();
    record.startedMs = json.value(QStringLiteral("started")).toInteger();
    record.endedMs = json.value(QStringLiteral("ended")).toInteger();
    record.host = json.value(QStringLiteral("host")).toString();
    record.user = json.value(QStringLiteral("user")).toString();
    record.folder = json.value(QStringLiteral("folder")).toString();
    record.title = json.value(QStringLiteral("title")).toString();
    record.commandLine = json.value(QStringLiteral("commandLine")).toString();
    record.titleBytes = QByteArray::fromBase64(json.value(QStringLiteral("titleBytes")).toString().toLatin1());
    record.commandLineBytes =
        QByteArray::fromBase64(json.value(QStringLiteral("commandLineBytes")).toString().toLatin1());
    for (const QJsonValue &value : json.value(QStringLiteral("firmware")).toArray()) {
        const QJsonObject file = value.toObject();
        record.firmware.append({file.value(QStringLiteral("memory")).toString(),
                                file.value(QStringLiteral("operation")).toString(),
                                file.value(QStringLiteral("path")).toString(),
                                file.value(QStringLiteral("size")).toInteger(),
                                file.value(QStringLiteral("sha256")).toString(),
                                file.value(QStringLiteral("error")).toString()});
    }
    for (const QJsonValue &value : json.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject message = value.toObject();
        record.messages.append({message.value(QStringLiteral("kind")).toString(),
                                message.value(QStringLiteral("text")).toString(),
                                message.value(QStringLiteral("detail")).toString()});
    }
    record.launchFileError = json.value(QStringLiteral("launchFileError")).toString();
    record.runEnd = json.value(QStringLiteral("runEnd")).toString();
    record.exitCode = json.value(QStringLiteral("exitCode")).toInt();
    record.startError = json.value(QStringLiteral("startError")).toString();
    record.outputBytes = json.value(QStringLiteral("outputBytes")).toInteger();
    record.transcript = json.value(QStringLiteral("transcript")).toString();
    record.bench = json.value(QStringLiteral("bench")).toInt(-1);
    record.board.series = json.value(QStringLiteral("boardSeries")).toString();
    record.board.number = json.value(QStringLiteral("boardNumber")).toInteger(-1);
    record.board.label = json.value(QStringLiteral("boardLabel")).toString();
    record.releaseId = json.value(QStringLiteral("releaseId")).toInteger(-1);
    record.releaseFingerprint = json.value(QStringLiteral("releaseFingerprint")).toString();
    record.orderSlot = json.value(QStringLiteral("orderSlot")).toBool();
    return record;
}

} // namespace morvelt

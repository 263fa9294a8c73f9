#include "journal_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace morvelt {

namespace {

std::optional<bool> yesOrNo(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == u"true" || word == u"yes" || word == u"on" || word == u"1")
        return true;
    if (word == u"false" || word == u"no" || word == u"off" || word == u"0")
        return false;
    return std::nullopt;
}

} // namespace

std::optional<JournalSetting> readJournalSetting(QString *error)
{
    std::optional<bool> on;
    std::optional<QString> target;
    JournalSetting setting;
    const QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("morvelt/morvelt.conf"));
    for (const QString &file : files) {
        const QSettings settings(file, QSettings::IniFormat);
        const auto refuse = [&](const QString &why) {
            *error = QStringLiteral("%1: %2").arg(file, why);
            return std::nullopt;
        };
        if (settings.status() != QSettings::NoError)
            return refuse(QStringLiteral("it cannot be read as a settings file"));
        const QString onKey = QStringLiteral("journal/on");
        if (!on && settings.contains(onKey)) {
            on = yesOrNo(settings.value(onKey).toString());
            if (!on)
                return refuse(QStringLiteral("[journal] on is true or false, not %1")
                                  .arg(settings.value(onKey).toStringList().join(u',')));
        }
        const QString targetKey = QStringLiteral("journal/target");
        if (!target && settings.contains(targetKey)) {
            // An unquoted comma makes a list of the value.
            const QVariant value = settings.value(targetKey);
            if (value.userType() != QMetaType::QString)
                return refuse(QStringLiteral("[journal] target holds a comma: write the value in double quotes"));
            target = value.toString().trimmed();
            if (!target->isEmpty() && !target->contains(QStringLiteral("://")) && !QDir::isAbsolutePath(*target))
                return refuse(QStringLiteral("[journal] target is a file path that does not start at / (%1): "
                                             "benches start in many folders, so give the whole path")
                                  .arg(*target));
            setting.file = file;
        }
    }
    setting.on = on.value_or(target.has_value());
    setting.target = target.value_or(QString());
    return setting;
}

std::optional<bool> readReleaseRequired(QString *error)
{
    const QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("morvelt/morvelt.conf"));
    for (const QString &file : files) {
        const QSettings settings(file, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            *error = QStringLiteral("%1: it cannot be read as a settings file").arg(file);
            return std::nullopt;
        }
        const QString key = QStringLiteral("release/required");
        if (!settings.contains(key))
            continue;
        const std::optional<bool> required = yesOrNo(settings.value(key).toString());
        if (!required)
            *error = QStringLiteral("%1: [release] required is true or false, not %2")
                         .arg(file, settings.value(key).toStringList().join(u','));
        return required;
    }
    return false;
}

} // namespace morvelt

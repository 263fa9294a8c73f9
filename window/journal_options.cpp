#include "journal_options.h"

#include "journal_report.h"
#include "journal_settings.h"
#include "start_folder.h"
#include "terminal_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace morvelt {

JournalOption takeJournalOption(QStringList *arguments)
{
    JournalOption option;
    const QString name = QStringLiteral("--journal");
    for (qsizetype i = 1; i < arguments->size();) {
        const QString &argument = arguments->at(i);
        if (argument == u"--")
            break;
        if (argument == name || argument.startsWith(name + u'=')) {
            option.on = true;
            option.target = argument.mid(name.size() + 1);
            arguments->removeAt(i);
        } else {
            ++i;
        }
    }
    return option;
}

bool chooseJournal(const JournalOption &given, std::optional<JournalTarget> *target, QString *error)
{
    target->reset();
    if (given.on) {
        *target = parseJournalTarget(given.target, error);
        return target->has_value();
    }
    const std::optional<JournalSetting> setting = readJournalSetting(error);
    if (!setting)
        return false;
    if (!setting->on)
        return true;
    *target = parseJournalTarget(setting->target, error);
    if (!*target && !setting->file.isEmpty())
        *error = QStringLiteral("%1: [journal] target: %2").arg(setting->file, *error);
    return target->has_value();
}

void describeJournalOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("journal"),
                      QStringLiteral("Keep every press on record: --journal in %1, --journal=TARGET in that SQLite "
                                     "file or in the PostgreSQL database of a postgresql:// URI. Without it, "
                                     "the [journal] section of morvelt.conf decides.")
                          .arg(defaultJournalPath())});
    parser.addOption({QStringLiteral("report"),
                      QStringLiteral("Print, per folder and firmware, the presses on record and how they ended.")});
    parser.addOption({QStringLiteral("since"), QStringLiteral("With --report, only presses from this day on."),
                      QStringLiteral("YYYY-MM-DD")});
    parser.addOption({QStringLiteral("csv"), QStringLiteral("With --report, one CSV row per press.")});
    parser.addOption({QStringLiteral("transcript"),
                      QStringLiteral("Print the transcript of the press with this id, exactly as it was shown."),
                      QStringLiteral("ID")});
}

bool readsJournal(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        if (std::strcmp(argument, "--report") == 0 || std::strcmp(argument, "--transcript") == 0
            || std::strncmp(argument, "--transcript=", 13) == 0)
            return true;
    }
    return false;
}

int readJournal(const QStringList &given)
{
    QStringList arguments = given;
    const JournalOption journal = takeJournalOption(&arguments);
    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(arguments);
    const auto refuse = [](const QString &why) {
        std::fprintf(stderr, "morvelt: %s\n", qPrintable(why));
        return EXIT_FAILURE;
    };
    QString error;
    std::optional<JournalTarget> target;
    if (!chooseJournal(journal, &target, &error))
        return refuse(error);
    // Where none is chosen, the default one is read.
    if (!target)
        target = parseJournalTarget(QString(), &error);
    if (!target)
        return refuse(error);
    QByteArray out;
    if (parser.isSet(QStringLiteral("transcript"))) {
        if (!journalTranscript(*target, parser.value(QStringLiteral("transcript")), &out, &error))
            return refuse(error);
    } else {
        std::optional<QDate> since;
        if (parser.isSet(QStringLiteral("since"))) {
            since = QDate::fromString(parser.value(QStringLiteral("since")), Qt::ISODate);
            if (!since->isValid())
                return refuse(QStringLiteral("--since takes a day as YYYY-MM-DD, not %1")
                                  .arg(parser.value(QStringLiteral("since"))));
        }
        if (!journalReport(*target, since, parser.isSet(QStringLiteral("csv")), &out, &error))
            return refuse(error);
    }
    if (::isatty(STDOUT_FILENO))
        out = terminalText(QString::fromUtf8(out)).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace morvelt

/*
 * Describes Morvelt's own options and argument and has describeJournalOptions add the journal's,
 * so that one parser and one --help cover both. asksForHelpOrVersion needs no parser and goes by
 * the raw arguments.
 */
#include "terminal/command_line.h"

#include "cycle/launch_file.h"
#include "terminal/journal_options.h"

#include <QCommandLineParser>

#include <cstring>

namespace morvelt {

QString askFolderOption()
{
    return QStringLiteral("ask-folder");
}

void describeArguments(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Morvelt runs the avrdude command line of a launch file, %1, at the press of one "
                       "button,\nshows everything the programmer printed and says in plain Russian how it went.")
            .arg(QLatin1StringView(LaunchFileName)));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({askFolderOption(),
                      QStringLiteral("Without FILE-OR-FOLDER, ask for the firmware folder first (the desktop menu "
                                     "starts Morvelt so).")});
    parser.addPositionalArgument(
        QStringLiteral("FILE-OR-FOLDER"),
        QStringLiteral("A launch file, %1, or the folder that holds one: Morvelt starts in that folder. "
                       "Without it, in the current folder.")
            .arg(QLatin1StringView(LaunchFileName)),
        QStringLiteral("[FILE-OR-FOLDER]"));
    describeJournalOptions(parser);
}

bool asksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // What follows "--" is positional: in "morvelt -- --help" the last word names a file or
        // folder and asks for nothing.
        if (std::strcmp(argument, "--") == 0)
            return false;
        // Whole arguments are compared: --help matches, while --helpful and the joined short
        // options -hv do not.
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argument, option) == 0)
                return true;
    }
    return false;
}

} // namespace morvelt

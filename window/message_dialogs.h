#pragma once

#include "outcome_table.h"

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace morvelt {

// The dialogs through which Morvelt speaks to the user. Each is modal,
// centred on the screen, and returns once the user has closed it; but for
// the question whether to abort, which does not wait.

// An outcome of the programming cycle: "Error" with the critical icon or
// "Information" with the information icon, one "OK" button.
void showOutcomeDialog(QWidget *parent, const OutcomeMessage &message);

// The error report for an error nobody handled (a launch file that cannot be
// read): the stop icon, one OK button, and as caption the application's
// display name, which is its name ("morvelt") as long as no display name is
// set; one set would also be added to every window's caption on X11.
void showErrorReport(QWidget *parent, const QString &error);

// A start that is refused (a folder without a launch file, a file of
// another name), when there is no terminal to say so.
void showStartRefusal(const QString &text);

// Records of the journal that are left unwritten as Morvelt closes.
void showJournalLeft(const QString &text);

// A fault of the journal that lasts until someone acts.
void showJournalFault(QWidget *parent, const QString &text);

// Opens "Прервать программирование?" with Yes and No, No the default and
// the answer to Esc and to closing the box. `answered` hears whether the
// answer was Yes once the box is closed, however that happens; the box then
// deletes itself.
QMessageBox *openAbortQuestion(QWidget *parent, std::function<void(bool yes)> answered);

// How wide a box must be for the window manager to show its caption whole.
int captionWidth(const QString &caption);

// The report's text: the message, with a full stop added when it is not
// empty and its last character sorts after the full stop.
QString errorReportText(const QString &error);

} // namespace morvelt

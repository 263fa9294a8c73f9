#include "message_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace morvelt {

namespace {

// A message box that stands in the middle of its screen rather than over
// its parent.
class CentredMessageBox : public QMessageBox
{
public:
    CentredMessageBox(Icon icon, const QString &caption, const QString &text, QWidget *parent)
        : QMessageBox(icon, caption, text, NoButton, parent)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (const QScreen *where = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(where->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

// The platform's fixed English button text, whatever the desktop's language.
QPushButton *addOkButton(QMessageBox &box)
{
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    return ok;
}

// Runs the box modally; afterwards the window that was active before is
// active again, with its focused control unchanged.
int runModal(QMessageBox &box)
{
    const QPointer<QWidget> before = QApplication::activeWindow();
    const int result = box.exec();
    // After the box's own deactivation has been handled.
    if (before)
        QMetaObject::invokeMethod(before, [before] {
            if (before->isVisible() && !QApplication::activeModalWidget())
                before->activateWindow();
        }, Qt::QueuedConnection);
    return result;
}

} // namespace

void showOutcomeDialog(QWidget *parent, const OutcomeMessage &message)
{
    const bool error = message.kind == MessageKind::Error;
    QString text = message.text;
    text.replace(u'\r', u'\n');
    CentredMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                          error ? QStringLiteral("Error") : QStringLiteral("Information"), text, parent);
    addOkButton(box);
    runModal(box);
}

void showErrorReport(QWidget *parent, const QString &error)
{
    CentredMessageBox box(QMessageBox::Critical, applicationTitle(QCoreApplication::applicationFilePath()),
                          errorReportText(error), parent);
    addOkButton(box);
    runModal(box);
}

bool askAbortProgramming(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                    QStringLiteral("Прервать программирование?"), QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    runModal(box);
    return box.clickedButton() == yes;
}

QString applicationTitle(const QString &programFile)
{
    QString name = QFileInfo(programFile).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString errorReportText(const QString &error)
{
    if (!error.isEmpty() && error.back() > u'.')
        return error + u'.';
    return error;
}

} // namespace morvelt

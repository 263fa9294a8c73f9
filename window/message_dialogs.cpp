#include "message_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace morvelt {

namespace {

// A modal message box of plain text, wide enough for its caption; a centred
// one stands in the middle of its screen rather than over its parent.
class MessageBox : public QMessageBox
{
public:
    enum Placement { OverParent, Centred };

    MessageBox(Icon icon, const QString &caption, const QString &text, QWidget *parent,
               Placement placement = Centred)
        : QMessageBox(icon, caption, text, NoButton, parent)
        , m_placement(placement)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // The box sizes itself to its text alone; a short text would leave
        // its caption cut to "I…" in the title bar.
        if (const int wide = captionWidth(windowTitle()); width() < wide)
            setFixedWidth(wide);
        if (const QScreen *where = screen(); where && m_placement == Centred) {
            QRect frame = frameGeometry();
            frame.moveCenter(where->availableGeometry().center());
            move(frame.topLeft());
        }
    }

private:
    Placement m_placement;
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

int captionWidth(const QString &caption)
{
    // Window managers draw captions in a bold face of about the desktop's
    // size, beside the window's icon and its close button.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QFontMetrics(bold).horizontalAdvance(caption) + 4 * titleBar;
}

void showOutcomeDialog(QWidget *parent, const OutcomeMessage &message)
{
    const bool error = message.kind == MessageKind::Error;
    QString text = message.text;
    text.replace(u'\r', u'\n');
    MessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                          error ? QStringLiteral("Error") : QStringLiteral("Information"), text, parent);
    addOkButton(box);
    runModal(box);
}

void showErrorReport(QWidget *parent, const QString &error)
{
    MessageBox box(QMessageBox::Critical, applicationTitle(QCoreApplication::applicationFilePath()),
                          errorReportText(error), parent);
    addOkButton(box);
    runModal(box);
}

void showNoLaunchFile(const QString &folder)
{
    MessageBox box(QMessageBox::Warning, QStringLiteral("Morvelt"),
                          QStringLiteral("В папке «%1» нет файла avrdude.conf.\nВыберите папку прошивки.")
                              .arg(QDir::toNativeSeparators(folder)),
                          nullptr);
    addOkButton(box);
    runModal(box);
}

bool askAbortProgramming(QWidget *parent)
{
    MessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Прервать программирование?"),
                   parent, MessageBox::OverParent);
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

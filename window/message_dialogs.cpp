#include "message_dialogs.h"

#include "bench_slot.h"
#include "fresh_keys.h"
#include "launch_file.h"
#include "main_window.h"
#include "screen_fit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace morvelt {

namespace {

// A modal message box of plain text, wide enough for its caption, in the
// middle of its screen rather than over its parent; while more than one
// bench's window is open, over its own bench's window.
class MessageBox : public QMessageBox
{
public:
    MessageBox(Icon icon, const QString &caption, const QString &text, QWidget *parent)
        : QMessageBox(icon, caption, text, NoButton, parent)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
        // Never placed over its parent first: that request can reach the
        // window manager after the box's own place and win.
        setAttribute(Qt::WA_Moved);
        FreshKeys::instance();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // The repeats of a key held down do not answer the box: the verdict
        // stays until the user lets go and presses again.
        installEventFilter(this);
        for (QAbstractButton *button : findChildren<QAbstractButton *>())
            button->installEventFilter(this);
        // The box sizes itself to its text alone, now and again at its next
        // layout; a short text would leave its caption cut to "I…" in the
        // title bar. Its row of buttons, as wide as the box, keeps it wide.
        if (const int wide = captionWidth(windowTitle()); width() < wide) {
            const QMargins outside = layout()->contentsMargins() + contentsMargins();
            if (auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("qt_msgbox_buttonbox")))
                buttons->setMinimumWidth(wide - outside.left() - outside.right());
            setFixedWidth(wide);
        }
        // Placed before the window manager sees the box, by its inside and
        // the frame it will get.
        if (const QScreen *where = screen()) {
            const QMargins margins = expectedFrame();
            const QRect area = usableArea(where);
            const QPoint frame = centredPosition(size().grownBy(margins), centredOver(area), area);
            m_place = QRect(frame + QPoint(margins.left(), margins.top()), size());
            setGeometry(m_place);
        }
    }

    bool event(QEvent *event) override
    {
        const bool result = QMessageBox::event(event);
        // A window manager may still put a new box elsewhere (over its
        // parent, at a corner) when an earlier request of Qt's reaches it
        // late; such a move, in the box's first moments, is undone. Later
        // moves are the user's.
        if (event->type() == QEvent::Move && m_place.isValid() && m_corrections > 0
            && (geometry().topLeft() - m_place.topLeft()).manhattanLength() > 2 && m_shown.isValid()
            && m_shown.elapsed() < 2000) {
            --m_corrections;
            setGeometry(m_place);
        }
        if (event->type() == QEvent::Show)
            m_shown.start();
        return result;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            if (answersBox(key->key()) && FreshKeys::instance().isRepeatSeen(key))
                return true;
        }
        return QMessageBox::eventFilter(watched, event);
    }

private:
    static bool answersBox(int key)
    {
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape
            || key == Qt::Key_Select;
    }

    // The frame of the box's parent window, framed by now by the same
    // window manager; without one, the style's estimate.
    QMargins expectedFrame() const
    {
        if (const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
            if (const QWindow *framed = owner->windowHandle(); framed && !framed->frameMargins().isNull())
                return framed->frameMargins();
        return frameMargins(this);
    }

    // Where the box is centred: with other benches open, over the frame of
    // its bench's window, so that the operator sees whose it is; else the
    // screen's usable `area`.
    QRect centredOver(const QRect &area) const
    {
        const auto *bench = parentWidget() ? qobject_cast<const MainWindow *>(parentWidget()->window()) : nullptr;
        if (bench && bench->benchSlot() && bench->benchSlot()->othersOpen())
            return bench->frameGeometry();
        return area;
    }

    QRect m_place;
    QElapsedTimer m_shown;
    int m_corrections = 3;
};

// The platform's fixed English button text, whatever the desktop's language.
QPushButton *addOkButton(QMessageBox &box)
{
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    return ok;
}

// Once a box has closed, the window that was active before it is active
// again, with its focused control unchanged.
void activateAgain(const QPointer<QWidget> &before)
{
    // After the box's own deactivation has been handled.
    if (before)
        QMetaObject::invokeMethod(before, [before] {
            if (before->isVisible() && !QApplication::activeModalWidget())
                before->activateWindow();
        }, Qt::QueuedConnection);
}

// The programmer's own lines under the message: plain text, whatever they
// hold, in a smaller face, read by a screen reader after the message.
void setDetailText(QMessageBox &box, const QString &detail)
{
    box.setInformativeText(detail);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont smaller = label->font();
        smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
        label->setFont(smaller);
    }
}

// Runs the box modally.
int runModal(QMessageBox &box)
{
    const QPointer<QWidget> before = QApplication::activeWindow();
    const int result = box.exec();
    activateAgain(before);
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
    MessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                   error ? QStringLiteral("Error") : QStringLiteral("Information"), message.text, parent);
    if (!message.detail.isEmpty())
        setDetailText(box, message.detail);
    addOkButton(box);
    runModal(box);
}

void showErrorReport(QWidget *parent, const QString &error)
{
    MessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), errorReportText(error), parent);
    addOkButton(box);
    runModal(box);
}

void showStartRefusal(const QString &text)
{
    MessageBox box(QMessageBox::Warning, QStringLiteral("Morvelt"), text, nullptr);
    addOkButton(box);
    runModal(box);
}

void showJournalLeft(const QString &text)
{
    MessageBox box(QMessageBox::Information, QStringLiteral("Morvelt"), text, nullptr);
    addOkButton(box);
    runModal(box);
}

void showJournalFault(QWidget *parent, const QString &text)
{
    MessageBox box(QMessageBox::Warning, QStringLiteral("Morvelt"), text, parent);
    addOkButton(box);
    runModal(box);
}

QMessageBox *openAbortQuestion(QWidget *parent, std::function<void(bool yes)> answered)
{
    auto *box = new MessageBox(QMessageBox::Question, QStringLiteral("Confirm"),
                               QStringLiteral("Прервать программирование?"), parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yes = box->addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    const QPointer<QWidget> before = QApplication::activeWindow();
    QObject::connect(box, &QDialog::finished, box, [box, yes, before, answered = std::move(answered)] {
        activateAgain(before);
        answered(box->clickedButton() == yes);
    });
    box->show();
    return box;
}

QString errorReportText(const QString &error)
{
    if (!error.isEmpty() && error.back() > u'.')
        return error + u'.';
    return error;
}

} // namespace morvelt

#include "main_window.h"

#include "launch_file.h"
#include "link_status_bar.h"
#include "message_dialogs.h"
#include "program_button.h"
#include "screen_fit.h"
#include "text_decoding.h"
#include "transcript_box.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>

namespace morvelt {

TForm1 *Form1 = nullptr;

const QString TForm1::Town = QStringLiteral("Томск");
const QString TForm1::WebAddress = QStringLiteral("https://morvelt.example");

namespace {

constexpr int ProgressStep = 2;
constexpr int ProgressMaximum = 100;

// Assistive technologies see the window as what it is, a frame with its
// caption, rather than as a plain pane.
QAccessibleInterface *accessibleForm(const QString &, QObject *object)
{
    if (auto *form = qobject_cast<TForm1 *>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

} // namespace

QString literalWindowTitle(const QString &title)
{
    QString literal = title;
    return literal.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , Button1(new ProgramButton(QStringLiteral("Программировать"), this))
    , Label1(new QLabel(QStringLiteral("Morvelt 1.2"), this))
    , ProgressBar1(new QProgressBar(this))
    , RichEdit1(new TranscriptBox(this))
    , StatusBar1(new LinkStatusBar(QStringLiteral("г. ") + Town + u' ' + WebAddress, this))
    , m_cycle(*this)
{
    static const bool accessible = (QAccessible::installFactory(accessibleForm), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(225, 224);
    move(732, 241);

    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->move(8, 0);
    Label1->adjustSize();

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 18, 209, 25);
    Button1->setAccessibleName(QStringLiteral("Программировать"));
    Button1->setAccessibleDescription(QStringLiteral("Запускает командную строку из avrdude.conf"));

    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setGeometry(8, 48, 209, 137);
    RichEdit1->setFocusPolicy(Qt::StrongFocus);
    RichEdit1->setTabChangesFocus(true);
    RichEdit1->setAccessibleName(QStringLiteral("Протокол программирования"));
    QPalette grey = RichEdit1->palette();
    grey.setColor(QPalette::Base, QColor(0xC8, 0xC8, 0xC8));
    grey.setColor(QPalette::Text, Qt::black);
    RichEdit1->setPalette(grey);

    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 192, 209, 9);
    ProgressBar1->setRange(0, ProgressMaximum);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
    ProgressBar1->setAccessibleName(QStringLiteral("Ход программирования"));

    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 205, 225, 19);
    StatusBar1->setFocusPolicy(Qt::NoFocus);
    StatusBar1->setAccessibleName(StatusBar1->text());
    StatusBar1->setAccessibleDescription(QStringLiteral("Щелчок открывает сайт производителя"));
    StatusBar1->setToolTip(WebAddress);

    Label1->setAccessibleName(Label1->text());
    setTabOrder(Button1, RichEdit1);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(StatusBar1, &LinkStatusBar::clicked, this, &TForm1::StatusBar1Click);
}

TForm1::~TForm1()
{
    m_cycle.shutdown();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        keepOnScreen(this);
    }
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        // The window manager has framed the window by now.
        keepOnScreen(this);
        // Read after the activation has been handled: the error report is
        // a modal box of its own.
        QMetaObject::invokeMethod(this, &TForm1::FormActivate, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void TForm1::FormActivate()
{
    const LaunchFileValue title = ReadTitle();
    if (!title.ok()) {
        showErrorReport(title.error);
        return;
    }
    setWindowTitle(literalWindowTitle(displayText(title.value)));
}

void TForm1::Button1Click()
{
    if (!m_cycle.isRunning()) {
        m_cycle.start();
        return;
    }
    // Nothing to ask while the question is open, once the child has ended,
    // or while an abort is already under way (its kill is never postponed).
    if (m_askingAbort || !m_cycle.isChildRunning() || m_cycle.isAborting())
        return;
    // The run's end waits for the answer; if the child ends meanwhile, the
    // answer no longer matters.
    m_askingAbort = true;
    m_cycle.holdCompletion();
    if (askAbortProgramming(this))
        m_cycle.abort();
    m_askingAbort = false;
    m_cycle.releaseCompletion();
}

void TForm1::StatusBar1Click()
{
    QDesktopServices::openUrl(QUrl(WebAddress + u'/'));
}

void TForm1::endRun()
{
    m_cycle.shutdown();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // No programmer is left running behind a closed window.
    endRun();
    event->accept();
}

void TForm1::stepProgress(int steps)
{
    // A pulse, not a measure: past its end the bar starts again.
    const int span = ProgressMaximum + ProgressStep;
    ProgressBar1->setValue(int((qint64(ProgressBar1->value()) + qint64(steps) * ProgressStep) % span));
}

void TForm1::resetProgress()
{
    ProgressBar1->setValue(0);
}

void TForm1::updateTranscript(const TranscriptUpdate &update)
{
    RichEdit1->applyUpdate(update);
}

void TForm1::replaceTranscript(const QString &text)
{
    RichEdit1->replaceText(text);
}

void TForm1::showMessage(const OutcomeMessage &message)
{
    showOutcomeDialog(this, message);
}

void TForm1::showErrorReport(const QString &error)
{
    morvelt::showErrorReport(this, error);
}

} // namespace morvelt

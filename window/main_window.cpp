#include "main_window.h"

#include "bench_slot.h"
#include "launch_file.h"
#include "journal_sign.h"
#include "link_status_bar.h"
#include "message_dialogs.h"
#include "program_button.h"
#include "screen_fit.h"
#include "text_decoding.h"
#include "transcript_box.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace morvelt {

namespace {

// The maker's town and web page, shown in the status bar.
const QString Town = QStringLiteral("Томск");
const QString WebAddress = QStringLiteral("https://morvelt.example");

constexpr int ProgressStep = 2;
constexpr int ProgressMaximum = 100;

} // namespace

QAccessibleInterface *accessibleMainWindow(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<MainWindow *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

QString literalWindowTitle(const QString &title)
{
    QString literal = title;
    return literal.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString windowCaption(const QString &title)
{
    if (title.size() <= MaxCaptionLength)
        return title;
    // Ends of characters as a reader sees them (a letter with its accents, a
    // pair of surrogates), found in the caption's part alone.
    const QString head = title.left(MaxCaptionLength + 1);
    QTextBoundaryFinder ends(QTextBoundaryFinder::Grapheme, head);
    ends.setPosition(MaxCaptionLength);
    const qsizetype end = ends.isAtBoundary() ? MaxCaptionLength : ends.toPreviousBoundary();
    return head.left(qMax<qsizetype>(end, 0)) + QChar(0x2026);
}

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , m_titleLabel(new QLabel(QStringLiteral("Morvelt " MORVELT_VERSION), this))
    , m_boardLabel(new QLabel(this))
    , m_programButton(new ProgramButton(QStringLiteral("Программировать"), this))
    , m_progressBar(new QProgressBar(this))
    , m_transcriptBox(new TranscriptBox(this))
    , m_statusBar(new LinkStatusBar(QStringLiteral("г. ") + Town + u' ' + WebAddress, this))
    , m_cycle(*this)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(225, 224);
    move(732, 241);

    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->move(8, 0);
    m_titleLabel->adjustSize();

    // In the title's row, right of it, to the button's right edge.
    m_boardLabel->setObjectName(QStringLiteral("boardLabel"));
    const int boardLeft = m_titleLabel->geometry().right() + 1 + 8;
    m_boardLabel->setGeometry(boardLeft, 0, 217 - boardLeft, m_titleLabel->height());
    m_boardLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_boardLabel->setAccessibleDescription(QStringLiteral("Номер платы последнего программирования"));
    m_boardLabel->hide();

    m_programButton->setObjectName(QStringLiteral("programButton"));
    m_programButton->setGeometry(8, 18, 209, 25);
    m_programButton->setAccessibleName(QStringLiteral("Программировать"));
    m_programButton->setAccessibleDescription(QStringLiteral("Запускает командную строку из ")
                                              + QLatin1StringView(LaunchFileName));

    m_transcriptBox->setObjectName(QStringLiteral("transcriptBox"));
    m_transcriptBox->setGeometry(8, 48, 209, 137);
    m_transcriptBox->setFocusPolicy(Qt::StrongFocus);
    m_transcriptBox->setTabChangesFocus(true);
    m_transcriptBox->setAccessibleName(QStringLiteral("Протокол программирования"));
    QPalette grey = m_transcriptBox->palette();
    grey.setColor(QPalette::Base, QColor(0xC8, 0xC8, 0xC8));
    grey.setColor(QPalette::Text, Qt::black);
    m_transcriptBox->setPalette(grey);

    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(8, 192, 209, 9);
    m_progressBar->setRange(0, ProgressMaximum);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFocusPolicy(Qt::NoFocus);
    m_progressBar->setAccessibleName(QStringLiteral("Ход программирования"));

    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setGeometry(0, 205, 225, 19);
    m_statusBar->setFocusPolicy(Qt::NoFocus);
    m_statusBar->setAccessibleName(m_statusBar->text());
    m_statusBar->setAccessibleDescription(QStringLiteral("Щелчок открывает сайт производителя"));
    m_statusBar->setToolTip(WebAddress);

    m_titleLabel->setAccessibleName(m_titleLabel->text());
    setTabOrder(m_programButton, m_transcriptBox);
    m_programButton->setFocus();

    connect(m_programButton, &QPushButton::clicked, this, &MainWindow::program);
    connect(m_statusBar, &LinkStatusBar::clicked, this, &MainWindow::openWebPage);
    connect(&m_cycle, &ProgrammingCycle::finished, this, &MainWindow::tellJournalFault, Qt::QueuedConnection);
    connect(&m_cycle, &ProgrammingCycle::runEnded, this, [this] {
        if (m_abortQuestion)
            m_abortQuestion->close();
    });
}

MainWindow::~MainWindow()
{
    m_cycle.shutdown();
}

void MainWindow::setBenchSlot(const BenchSlot *slot)
{
    m_benchSlot = slot;
    moveToBenchPlace(this, slot->number());
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        keepOnScreen(this);
    }
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        // The window manager has framed the window by now.
        keepOnScreen(this);
        // Read after the activation has been handled: the error report is
        // a modal box of its own.
        QMetaObject::invokeMethod(this, &MainWindow::showLaunchTitle, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void MainWindow::showLaunchTitle()
{
    const LaunchFileValue title = readTitle();
    if (!title.ok()) {
        showErrorReport(title.error);
        return;
    }
    setWindowTitle(literalWindowTitle(windowCaption(displayText(title.value))));
}

void MainWindow::program()
{
    if (!m_cycle.isRunning()) {
        m_cycle.start();
        return;
    }
    askToAbort(AfterAbort::Stay);
}

void MainWindow::askToAbort(AfterAbort then)
{
    // Nothing to ask while the question is open, once the child has ended,
    // or while an abort is already under way (its kill is never postponed).
    if (m_abortQuestion || !m_cycle.isChildRunning() || m_cycle.isAborting())
        return;
    // Should the run end by itself meanwhile, the question closes with it
    // and its answer no longer matters.
    m_abortQuestion = openAbortQuestion(this, [this, then](bool yes) {
        if (!yes || !m_cycle.isChildRunning())
            return;
        m_cycle.abort();
        if (then == AfterAbort::Close)
            close();
    });
}

void MainWindow::setJournal(Journal *journal)
{
    m_journal = journal;
    setPressObserver(journal);
    m_cycle.setBoardNumbers(journal);
    connect(journal, &Journal::stateChanged, this, &MainWindow::showJournalState);
    connect(journal, &Journal::dayCounted, this, &MainWindow::showDayCount);
    connect(journal, &Journal::releaseChanged, this, &MainWindow::showRelease);
    m_release = journal->release();
    showJournalState(journal->state());
    journal->countDay();
}

void MainWindow::showJournalState(const JournalState &state)
{
    m_journalState = state;
    showJournalLine();
    QString tell;
    if (state.fault.isLasting() && state.fault.cause != m_faultTold) {
        m_faultTold = state.fault.cause;
        tell = lastingFaultText(state.fault, m_journal->target().display());
    }
    if (!state.spool.salvaged.isEmpty() && state.spool.salvaged != m_salvageTold) {
        m_salvageTold = state.spool.salvaged;
        tell += (tell.isEmpty() ? QString() : QStringLiteral("\n\n")) + spoolSalvagedText(state.spool.salvaged);
    }
    if (tell.isEmpty())
        return;
    m_faultToTell += (m_faultToTell.isEmpty() ? QString() : QStringLiteral("\n\n")) + tell;
    // Never amid a press's own messages: after them.
    if (!m_cycle.isRunning())
        QMetaObject::invokeMethod(this, &MainWindow::tellJournalFault, Qt::QueuedConnection);
}

// ---- the day's count ----

void MainWindow::showDayCount(const DayCount &count)
{
    m_dayCount = count;
    showJournalLine();
}

void MainWindow::showRelease(const Release &release)
{
    m_release = release;
    showJournalLine();
}

void MainWindow::showJournalLine()
{
    // The bar shows what fits of it, whole; a screen reader and the tool
    // tip have the whole line, the board number with it. The release goes
    // first: in the short forms by its fingerprint alone.
    // An order's progress stands in place of the day's count.
    const bool order = m_release.id >= 0 && m_release.quantity > 0;
    const QString whole = order ? orderLine(m_journalState, m_release) : journalLine(m_journalState, m_dayCount);
    const auto brief = [&](int notes) {
        return order ? shortOrderLine(m_journalState, m_release, notes)
                     : shortJournalLine(m_journalState, m_dayCount, notes);
    };
    QStringList forms{releasedLine(m_release, whole), releasedLine(m_release, brief(-1), true)};
    for (int notes = journalNoteCount(m_journalState) - 1; notes >= 0; --notes)
        forms << releasedLine(m_release, brief(notes), true);
    m_statusBar->setNote(forms, 2);
    // The number to write on the board comes first.
    QString line = releasedLine(m_release, whole);
    if (!m_lastBoard.isEmpty())
        line = boardNumberText(m_lastBoard, m_lastAttempt) + QStringLiteral(" · ") + line;
    m_statusBar->setAccessibleName(line);
    m_statusBar->setToolTip(line + u'\n' + WebAddress);
}

// ---- end of the day's count ----

void MainWindow::closeForGood()
{
    m_faultToTell.clear();
    if (m_journal) {
        disconnect(m_journal, nullptr, this, nullptr);
        setPressObserver(nullptr);
        m_cycle.setBoardNumbers(nullptr);
        m_journal = nullptr;
    }
    setEnabled(false);
    hide();
}

void MainWindow::tellJournalFault()
{
    if (m_faultToTell.isEmpty() || m_cycle.isRunning())
        return;
    const QString text = std::exchange(m_faultToTell, QString());
    showJournalFault(this, text);
}

void MainWindow::openWebPage()
{
    QDesktopServices::openUrl(QUrl(WebAddress + u'/'));
}

void MainWindow::endRun()
{
    m_cycle.shutdown();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A flash under way is ended only when the user says so; an abort
    // already under way is finished within its grace.
    if (m_cycle.isChildRunning() && !m_cycle.isAborting()) {
        event->ignore();
        askToAbort(AfterAbort::Close);
        return;
    }
    // No programmer is left running behind a closed window.
    endRun();
    event->accept();
}

void MainWindow::stepProgress(int steps)
{
    // A pulse, not a measure: past its end the bar starts again.
    const int span = ProgressMaximum + ProgressStep;
    m_progressBar->setValue(int((qint64(m_progressBar->value()) + qint64(steps) * ProgressStep) % span));
}

void MainWindow::showWaiting(bool waiting)
{
    // A range of nothing: the bar pulses by itself while the press waits
    // for its board number.
    m_progressBar->setRange(0, waiting ? 0 : ProgressMaximum);
}

void MainWindow::resetProgress()
{
    m_progressBar->setValue(0);
}

void MainWindow::updateTranscript(const TranscriptUpdate &update)
{
    m_transcriptBox->applyUpdate(update);
}

void MainWindow::replaceTranscript(const QString &text)
{
    m_transcriptBox->replaceText(text);
}

void MainWindow::showMessage(const OutcomeMessage &message)
{
    showOutcomeDialog(this, message);
}

void MainWindow::showBoardNumber(const QString &label, int attempt)
{
    m_lastBoard = label;
    m_lastAttempt = attempt;
    const QString whole = boardNumberText(label, attempt);
    m_boardLabel->setAccessibleName(whole);
    m_boardLabel->setToolTip(whole);
    // Whole: in a smaller type where a long label needs it, down to half
    // the window's, a retry in its shorter form where even that is not
    // enough, and only then cut. The type is measured at each size, as a
    // font's hinted widths do not shrink in step with its size.
    const int width = m_boardLabel->width();
    const auto fits = [&](const QString &text, QFont *type) {
        QFont shrunk = font();
        const bool points = shrunk.pointSizeF() > 0;
        const qreal full = points ? shrunk.pointSizeF() : qreal(shrunk.pixelSize());
        for (qreal size = full;; size *= 0.95) {
            if (points)
                shrunk.setPointSizeF(size);
            else
                shrunk.setPixelSize(qMax(1, qRound(size)));
            *type = shrunk;
            if (QFontMetricsF(shrunk).horizontalAdvance(text) <= width)
                return true;
            if (size * 0.95 < full * 0.5)
                return false;
        }
    };
    QFont type;
    QString text = whole;
    if (!fits(text, &type)) {
        text = shortBoardNumberText(label, attempt);
        fits(text, &type);
    }
    m_boardLabel->setFont(type);
    m_boardLabel->setText(QFontMetrics(type).horizontalAdvance(text) > width
                              ? QFontMetrics(type).elidedText(text, Qt::ElideLeft, width)
                              : text);
    m_boardLabel->show();
    showJournalLine();
}

void MainWindow::showErrorReport(const QString &error)
{
    morvelt::showErrorReport(this, error);
}

} // namespace morvelt

#pragma once

#include "board_number.h"
#include "outcome_table.h"
#include "run_end.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace morvelt {

// A press that has read its launch file; nothing runs yet.
struct PressStart
{
    QDateTime started; // UTC
    QString folder;    // the current folder, absolute
    QByteArray title;  // the launch file's first line, as read
    QByteArray commandLine; // as it runs: any board number in its places
    BoardNumber board = {};
    QByteArray writtenLine = {}; // as the launch file has it, its places unfilled
};

// What one press came to, for whoever keeps a record of presses.
struct PressReport
{
    QDateTime started; // UTC
    QDateTime ended;
    QString folder;
    QByteArray commandLine;  // as it ran; empty when the launch file could not be
    QString launchFileError; // then, its error; or why the press was refused
    BoardNumber board;       // the number the press took, if it took one
    RunEnd end;              // how the run ended, when there was one
    bool ran = false;
    QList<OutcomeMessage> messages;
    qint64 outputBytes = 0;
    QString transcript; // as the box shows it at the end
};

// How a press's mark stands: its record begun, committed in the spool
// (on record, it may run), refused (why, as the window shows it), or not
// committed yet (the press waits on).
struct PressMark
{
    enum class State { OnRecord, NotYet, Refused };
    State state = State::OnRecord;
    QString refusal; // when refused
};

// Hears of each press from the programming cycle, on the cycle's thread.
class PressObserver
{
public:
    virtual ~PressObserver() = default;

    // A press has read its launch file and taken its board number; nothing
    // runs yet. Begins its record, and waits `waitMs` at most for its mark:
    // once on record, a kill from then on leaves the press, with its
    // number, in the journal.
    virtual PressMark pressStarted(const PressStart &start, int waitMs) = 0;
    // The press begun waits on for its mark: how it stands now, without
    // waiting.
    virtual PressMark lookAtMark() = 0;
    // The press waits no longer, and does not run: why, for its record and
    // the window. Whatever of its mark comes later is replaced by the
    // record that its end (pressEnded) completes.
    virtual QString giveUpMark() = 0;
    // A press is over, before the first of its messages shows (none shows
    // for a run ended because Morvelt closes).
    virtual void pressEnded(const PressReport &report) = 0;
};

} // namespace morvelt

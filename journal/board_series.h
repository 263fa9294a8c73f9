#pragma once

#include "board_number_source.h"
#include "journal_fault.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace morvelt {

// A series of board numbers, kept in the journal: numbers from `first` to
// `last`, given out in blocks of `blockSize`, lowest first, each once.
// `next` is the lowest number no bench has taken yet.
struct BoardSeries
{
    QString name;
    qint64 first = 0;
    qint64 last = 0;
    qint64 next = 0;
    int blockSize = 0;
    qint64 createdMs = 0;
    // The number of a press that did not end in «Готово»: given again to
    // the next press of the same bench (retry), or spent (the default).
    bool retry = false;
};

// What a bench's request for a block came to.
struct BoardBlock
{
    enum class Result {
        Reserved,     // [first, last] is the bench's now, and no one else's
        NoSuchSeries, // the journal has no series of that name
        UsedUp,       // every number of the series was given out
        Failed,       // the journal could not be asked: `error` says why
    };
    Result result = Result::Failed;
    qint64 first = -1;
    qint64 last = -1;
    int blockSize = 0; // the series' own
    bool retry = false; // the series' rule for a failed press's number, as it stands now
    QString error;
    // Where the role may not take a block: the statements that would let it.
    QStringList grants;
};

// Whether a series name can be used: 1 to 64 of A-Z a-z 0-9 _ - .
bool isSeriesName(const QString &name);

// Reserves the series' next block for `host`, in one transaction: the
// series' row is locked (SQLite's write lock; a row lock on PostgreSQL)
// while its next number moves on, so that two benches asking at the same
// moment never get the same number. The block is on record with who took it.
// On PostgreSQL the transaction is one statement, so that the row is never
// locked while the bench does anything else (a bench that stops at any
// moment holds up no other), and its answer is waited for a few seconds at
// most (ServerDeadline).
BoardBlock reserveBoardBlock(QSqlDatabase &db, const QString &series, int count, const QString &host,
                             const QString &user, qint64 nowMs);

// The series' rule for a failed press's number, as the journal holds it
// now; false where it holds no such series, or cannot be read (`error`).
bool readSeriesRetry(QSqlDatabase &db, const QString &series, bool *retry, QString *error);

// The rule's words in the journal and on the command line: "retry" or
// "spend".
QString failedRuleName(bool retry);

// What a press that found no number held is told where no block came: that
// the journal does not answer, where that passes by itself (the bench goes
// on with what it holds, and asks again), or, where it lasts until someone
// acts, what to do. From a block that failed, or from the error of a
// journal that could not be reached.
BoardNumberGrant numbersRefusal(const BoardBlock &block);
BoardNumberGrant numbersRefusal(const QString &error);

} // namespace morvelt

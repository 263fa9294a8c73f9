#pragma once

#include "journal/journal_target.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace morvelt {

// The series of board numbers, kept from a terminal: made with
// --new-series, listed with --series. The window never makes one.

struct NewSeries
{
    QString name;
    qint64 first = 0;
    qint64 last = 0;
    int blockSize = 20;
    bool retry = false; // --failed=retry; spend where not given
};

// The block size when none is given.
constexpr int DefaultBlockSize = 20;

// A series as the arguments give it, or why it cannot be one: a bad name,
// a number missing, not a whole number, negative, FIRST after LAST, a block
// of less than one number. `block` empty: the default.
std::optional<NewSeries> parseNewSeries(const QString &name, const QString &first, const QString &last,
                                        const QString &block, QString *error);

// The rule of --failed=VALUE for a failed press's number: true for retry,
// false for spend; or why the value is none of them.
std::optional<bool> parseFailedRule(const QString &value, QString *error);

// Sets the rule of a series that the journal holds; the benches follow it
// from the next block they take, or their next start.
bool setSeriesRule(const JournalTarget &target, const QString &name, bool retry, QString *error);

// What the terminal is told once a series' rule is set.
QString seriesRuleSetText(const QString &name, bool retry);

// Makes the series in the journal, its tables first where it has none yet
// (as a writing bench would). Refuses a name it holds already.
bool createSeries(const JournalTarget &target, const NewSeries &series, qint64 nowMs, QString *error);

// The series, or the one named: first, last, next free, how many left,
// block size; for the one named also its blocks (numbers, host, user, time)
// and how many of its numbers are on presses. Reads without a write.
bool listSeries(const JournalTarget &target, const QString &name, QByteArray *out, QString *error);

} // namespace morvelt

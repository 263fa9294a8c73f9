#pragma once

#include "journal_target.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

namespace morvelt {

// Reading the journal back, for a terminal.

// Per folder and firmware SHA-256: the presses, how many ended in «Готово»,
// and each error message with its count; with `csv`, one RFC 4180 row per
// press with a header row. Only presses from `since` (a local date) on.
bool journalReport(const JournalTarget &target, std::optional<QDate> since, bool csv, QByteArray *out,
                   QString *error);

// The transcript of the press with that id, exactly as the box showed it.
bool journalTranscript(const JournalTarget &target, const QString &id, QByteArray *out, QString *error);

// The CSV's columns, in order.
QStringList journalCsvColumns();

} // namespace morvelt

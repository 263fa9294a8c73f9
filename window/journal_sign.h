#pragma once

#include "journal.h"

#include <QString>

#include <optional>

namespace morvelt {

// What the window says of the journal, in Russian, built here alone.

// The status bar's line while a journal is on: that it is on, and what of
// it is not yet in the journal, not yet safe, or set aside.
QString journalSign(const JournalState &state);

// The day's count: «Готово: N · Ошибок: M».
QString dayCountText(const DayCount &count);

// The status bar's line while a journal is on, the day's count once it is
// known: the count alone while the journal has nothing to say beyond that it
// is on, else the journal's note first and the count after it. The board
// number of the last press, where it took one, goes before all: «№ LN2-001066».
QString journalLine(const JournalState &state, const std::optional<DayCount> &count, const QString &board = {},
                    int attempt = 1);

// The same line in the short forms of a narrow bar, without the board
// number (which has a field of its own): the journal's notes without
// «Журнал: », the first `notes` of them (all where it is -1, else «…» for
// the rest), then the day's count as «✓ 41 ✗ 2». Where the journal has
// nothing to say beyond that it is on, the line as journalLine gives it.
QString shortJournalLine(const JournalState &state, const std::optional<DayCount> &count, int notes = -1);
// How many notes the journal has to say (see shortJournalLine).
int journalNoteCount(const JournalState &state);
// The board number as its field shows it: «№ LN2-001066».
// A press that retries a board says which attempt it is:
// «№ LN2-001066 · повтор 2».
QString boardNumberText(const QString &board, int attempt = 1);
// Its shorter form, for a long label that the field cannot hold whole
// even in its smallest type: «№ ORDER-2026-LINE2-001066 ↻12».
QString shortBoardNumberText(const QString &board, int attempt);

// The release that the presses run under: «Выпуск 3f2a-91c0»; short, its
// fingerprint alone.
QString releaseText(const Release &release, bool shortForm = false);
// `line` behind the release, where there is one: «Выпуск 3f2a-91c0 · …».
QString releasedLine(const Release &release, const QString &line, bool shortForm = false);

// The same lines for a release with an order: its progress, «WO-17: 41 из
// 500», in place of the day's count.
QString orderLine(const JournalState &state, const Release &release);
QString shortOrderLine(const JournalState &state, const Release &release, int notes = -1);

// A lasting fault, once, in a box: its cause and what to do.
QString lastingFaultText(const JournalFault &fault, const QString &journal);

// Closing: what is left where. Empty when nothing is left.
QString journalLeftText(const JournalState &state, const QString &journal, const QString &spool);

// A damaged spool, repaired: what was saved, and where the damaged file is.
QString spoolSalvagedText(const QString &keptAs);

// A journal refused at a start from the desktop.
QString journalRefusedText(const QString &error);

} // namespace morvelt

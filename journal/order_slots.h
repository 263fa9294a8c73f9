#pragma once

#include <QSqlDatabase>
#include <QString>

namespace morvelt {

// An order's slots: the right to press one board of the order. Slots 1 to
// the quantity are handed out as board numbers are, a few at a time, each
// once (`releases.next_slot`); a PC gives back what it did not use
// (`returned_slots`), for the next to take first. A good press spends its
// slot; a failed one hands it to the next press of its PC. So the good
// boards of an order never pass its quantity, however many benches press.

struct SlotBlock
{
    enum class Result {
        Reserved, // `count` slots are the PC's now
        Done,     // every slot given out, and as many good boards on record
        GivenOut, // every slot given out, fewer good boards on record (`good`):
                  // other PCs hold the rest, or have not written them yet
        Failed,   // the journal could not be asked: `error`
    };
    Result result = Result::Failed;
    qint64 count = 0;
    qint64 good = 0;
    QString error;
};

// How many slots a PC asks for at a time: a few, and one by one near the
// order's end, so that the last boards are not held by one PC.
constexpr int SlotBlockSize = 4;

// Takes up to `count` slots of the release's order for `host`, in one
// transaction that moves the order's counters on only where no one moved
// them meanwhile (tried again then).
SlotBlock reserveOrderSlots(QSqlDatabase &db, qint64 release, int count, const QString &host, const QString &user,
                            qint64 nowMs);

// Gives `count` slots back to the order.
bool returnOrderSlots(QSqlDatabase &db, qint64 release, qint64 count, const QString &host, const QString &user,
                      qint64 nowMs, QString *error);

} // namespace morvelt

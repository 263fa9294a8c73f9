#pragma once

#include "journal_target.h"
#include "press_observer.h"
#include "press_record.h"
#include "spool.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

namespace morvelt {

class JournalWriter;

// Keeps every press on record: the moment a press ends, its record is in
// the spool (before its first message shows); a writer thread then moves it
// into the journal. Nothing here waits on the journal, and a journal that
// cannot be written stops nothing: its records wait in the spool and are
// written when it works again, in order, once.
class Journal : public QObject, public PressObserver
{
    Q_OBJECT

public:
    // Checks the journal and opens the spool. Fails, with the reason, for a
    // journal that can never be written: one of a newer Morvelt, a file that
    // is not a journal, a spool that cannot be made. A PostgreSQL server
    // that does not answer now is no reason: its records wait.
    static std::unique_ptr<Journal> open(const JournalTarget &target, QString *error);
    ~Journal() override;

    void pressStarted(const QByteArray &commandLine) override;
    void pressEnded(const PressReport &report) override;

    // Records not in the journal yet.
    int waiting() const { return m_waiting + int(m_unspooled.size()); }
    // Lets the writer try for at most `ms` to write what waits; returns how
    // many records still wait.
    int finish(int ms);

    const JournalTarget &target() const { return m_target; }

signals:
    // How many records wait, once the writer has tried to write them.
    void waitingChanged(int count);

private:
    Journal(const JournalTarget &target);
    void setWaiting(int spooled);
    bool spool(const PressRecord &record);

    JournalTarget m_target;
    // Who presses where: the same all shift.
    QString m_host;
    QString m_user;
    Spool m_spool;
    QThread m_thread;
    QTimer m_pause; // hands new records to the writer once the bench pauses
    JournalWriter *m_writer = nullptr;
    int m_waiting = 0;
    // Records the spool could not take (a full disk), kept until it can.
    QList<PressRecord> m_unspooled;
    // Of the press under way.
    qint64 m_startedMs = 0;
    QString m_title;
    QList<FirmwareFile> m_firmware;
};

} // namespace morvelt

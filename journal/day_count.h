#pragma once

#include "press_record.h"
#include "spool.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

namespace morvelt {

// Whose presses the day's count takes: those of one bench of one PC with
// one firmware, by its SHA-256 (empty: a press that named no firmware file,
// or whose file could not be read).
struct DayKey
{
    QString host;
    int bench = -1;
    QString firmwareSha256;

    friend bool operator==(const DayKey &, const DayKey &) = default;
};

// A bench's presses of one firmware since the local day began.
struct DayCount
{
    int good = 0;   // ended in the information «Готово» alone
    int failed = 0; // ended otherwise: an error, an abort, a launch file not read, a run cut short

    friend bool operator==(const DayCount &, const DayCount &) = default;
    DayCount &operator+=(const DayCount &other)
    {
        good += other.good;
        failed += other.failed;
        return *this;
    }
};

// What the press came to, as the journal's outcome column says it.
bool isGoodPress(const PressRecord &record);

// The firmware SHA-256 that a press would record if pressed now: of the
// launch file in the current folder, read and hashed here.
QString launchFileFirmwareSha256();

// Counts a key's presses of today as the journal and the spool hold them,
// for the writer, on its thread: each press is in one of the two, and a
// record that another bench's writer moves meanwhile is counted once, as
// the journal is read in one snapshot with the spool's records checked
// against it. While the journal cannot be reached, its last figure for the
// key stands, with the records the writer has moved into it since.
class DayCounter
{
public:
    void setKey(const DayKey &key) { m_key = key; m_hasKey = true; }
    bool hasKey() const { return m_hasKey; }
    const DayKey &key() const { return m_key; }

    // `journal`: null where it cannot be reached now; `spool`: null where
    // it is not open, and then its records stand as last read.
    DayCount count(QSqlDatabase *journal, Spool *spool, const QDateTime &now);
    // Whether the last count went without the journal.
    bool missedJournal() const { return m_missedJournal; }
    // The writer moved these records (by their places) into the journal.
    void moved(const QList<Spool::Entry> &entries, const QList<qint64> &places);
    // The spool is a fresh file: its records are read anew.
    void forgetSpool();

    // How long from `now` until the count looks again: just after the
    // next local midnight, or sooner.
    static qint64 msToNextDay(const QDateTime &now);

private:
    // What the count needs of a record in the spool.
    struct Spooled
    {
        QString id;
        QString key; // keyText of its key and day
        bool good = false;
        // Found in the journal by the last count that could read it: the
        // journal's figure has it (written, not yet taken out of the spool).
        bool inJournal = false;
    };
    static QString keyText(const DayKey &key, QDate day);
    static QString keyOf(const PressRecord &record);
    bool readSpool(Spool &spool, QString *error);
    bool countJournal(QSqlDatabase &db, const QDate &day, const QList<Spooled *> &spooled, DayCount *count,
                      QSet<QString> *inJournal, QString *error);

    DayKey m_key;
    bool m_hasKey = false;
    bool m_missedJournal = false;
    QMap<qint64, Spooled> m_spooled; // by place in the spool
    qint64 m_lastPlace = 0; // the last place read
    QHash<QString, DayCount> m_journalFigures; // by keyText
    QDate m_figuresDay;
};

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::DayKey)
Q_DECLARE_METATYPE(morvelt::DayCount)

#include "journal_sign.h"

#include <QStringList>

namespace morvelt {

namespace {

using Cause = JournalFault::Cause;

// A few words for the status bar.
QString shortCause(Cause cause)
{
    switch (cause) {
    case Cause::None:
        return {};
    case Cause::Unreachable:
        return QStringLiteral("нет связи");
    case Cause::Timeout:
        return QStringLiteral("нет ответа");
    case Cause::Locked:
        return QStringLiteral("таблицы заняты");
    case Cause::DiskFull:
        return QStringLiteral("диск заполнен");
    case Cause::Authentication:
        return QStringLiteral("отказ в доступе");
    case Cause::MissingDatabase:
        return QStringLiteral("нет базы данных");
    case Cause::MissingTable:
        return QStringLiteral("нет таблиц");
    case Cause::MissingGrant:
        return QStringLiteral("нет прав");
    case Cause::MissingDriver:
        return QStringLiteral("нет драйвера PostgreSQL");
    case Cause::NewerJournal:
        return QStringLiteral("журнал новее программы");
    case Cause::OlderJournal:
        return QStringLiteral("таблицы старой версии");
    case Cause::DamagedJournal:
        return QStringLiteral("журнал повреждён");
    }
    return {};
}

// What the journal has to say beyond that it is on.
QStringList journalNotes(const JournalState &state)
{
    QStringList notes;
    if (state.fault.isLasting())
        notes << QStringLiteral("ошибка: ") + shortCause(state.fault.cause);
    else if (state.fault.cause != JournalFault::Cause::None)
        notes << shortCause(state.fault.cause);
    if (state.spool.inDanger > 0)
        notes << QStringLiteral("не сохранено %1!").arg(state.spool.inDanger);
    if (state.late > 0)
        notes << QStringLiteral("запись ещё не сохранена");
    if (state.spool.waiting > 0)
        notes << QStringLiteral("не записано %1").arg(state.spool.waiting);
    if (state.spool.setAside > 0)
        notes << QStringLiteral("отложено %1").arg(state.spool.setAside);
    if (!state.spool.fault.isEmpty() && state.spool.inDanger == 0)
        notes << QStringLiteral("файл записей недоступен");
    return notes;
}

} // namespace

QString journalSign(const JournalState &state)
{
    const QStringList notes = journalNotes(state);
    if (notes.isEmpty())
        return state.checked ? QStringLiteral("Журнал: вкл.") : QStringLiteral("Журнал: подключение…");
    return QStringLiteral("Журнал: ") + notes.join(QStringLiteral(", "));
}

QString dayCountText(const DayCount &count)
{
    return QStringLiteral("Готово: %1 · Ошибок: %2").arg(count.good).arg(count.failed);
}

namespace {

QString journalAndCount(const JournalState &state, const std::optional<DayCount> &count)
{
    if (!count)
        return journalSign(state);
    // A count shows that the journal is on.
    if (state.checked && journalNotes(state).isEmpty())
        return dayCountText(*count);
    return journalSign(state) + QStringLiteral(" — ") + dayCountText(*count);
}

} // namespace

QString journalLine(const JournalState &state, const std::optional<DayCount> &count, const QString &board,
                    int attempt)
{
    const QString line = journalAndCount(state, count);
    // The number to write on the board comes first.
    return board.isEmpty() ? line : boardNumberText(board, attempt) + QStringLiteral(" · ") + line;
}

QString boardNumberText(const QString &board, int attempt)
{
    const QString number = QStringLiteral("№ ") + board;
    return attempt > 1 ? number + QStringLiteral(" · повтор %1").arg(attempt) : number;
}

QString shortBoardNumberText(const QString &board, int attempt)
{
    const QString number = QStringLiteral("№ ") + board;
    return attempt > 1 ? number + QStringLiteral(" ↻%1").arg(attempt) : number;
}

QString releaseText(const Release &release, bool shortForm)
{
    if (release.id < 0)
        return {};
    return shortForm ? release.fingerprint : QStringLiteral("Выпуск ") + release.fingerprint;
}

QString releasedLine(const Release &release, const QString &line, bool shortForm)
{
    const QString text = releaseText(release, shortForm);
    return text.isEmpty() ? line : text + QStringLiteral(" · ") + line;
}

QString orderLine(const JournalState &state, const Release &release)
{
    if (state.checked && journalNotes(state).isEmpty())
        return orderProgressText(release);
    return journalSign(state) + QStringLiteral(" — ") + orderProgressText(release);
}

QString shortOrderLine(const JournalState &state, const Release &release, int notes)
{
    QStringList all = journalNotes(state);
    if (all.isEmpty() && state.checked)
        return orderProgressText(release);
    if (all.isEmpty())
        all << QStringLiteral("подключение…");
    if (notes >= 0 && notes < all.size()) {
        all.resize(notes);
        all << QStringLiteral("…");
    }
    return all.join(QStringLiteral(", ")) + QStringLiteral(" · ") + orderProgressText(release);
}

int journalNoteCount(const JournalState &state)
{
    const qsizetype notes = journalNotes(state).size();
    return notes == 0 && !state.checked ? 1 : int(notes);
}

QString shortJournalLine(const JournalState &state, const std::optional<DayCount> &count, int notes)
{
    QStringList all = journalNotes(state);
    if (all.isEmpty() && state.checked)
        return journalAndCount(state, count);
    if (all.isEmpty())
        all << QStringLiteral("подключение…");
    if (notes >= 0 && notes < all.size()) {
        all.resize(notes);
        all << QStringLiteral("…");
    }
    QString line = all.join(QStringLiteral(", "));
    if (count)
        line += QStringLiteral(" · ✓ %1 ✗ %2").arg(count->good).arg(count->failed);
    return line;
}

QString lastingFaultText(const JournalFault &fault, const QString &journal)
{
    return QStringLiteral("Журнал %1 не записывается.\n%2\nЗаписи сохраняются на этом компьютере и будут записаны, "
                          "когда это будет исправлено.\n\n%3")
        .arg(journal, faultRemedy(fault), fault.detail);
}

QString journalLeftText(const JournalState &state, const QString &journal, const QString &spool)
{
    QStringList lines;
    if (state.spool.waiting > 0 && state.fault.isLasting())
        lines << QStringLiteral("Записей, ещё не записанных в журнал %1: %2. Они сохранены в файле %3 и будут "
                                "записаны, когда будет устранена причина: %4.")
                     .arg(journal)
                     .arg(state.spool.waiting)
                     .arg(spool, shortCause(state.fault.cause));
    else if (state.spool.waiting > 0)
        lines << QStringLiteral("Записей, ещё не записанных в журнал %1: %2. Они сохранены в файле %3 и будут "
                                "записаны при следующем запуске Morvelt с этим журналом.")
                     .arg(journal)
                     .arg(state.spool.waiting)
                     .arg(spool);
    if (state.unsafe() > 0)
        lines << QStringLiteral("Записей, которые НЕ удалось сохранить ни в одном файле: %1. Они будут потеряны. "
                                "Проверьте место на диске и права на файл %2.")
                     .arg(state.unsafe())
                     .arg(spool);
    if (state.spool.setAside > 0)
        lines << QStringLiteral("Записей, которые журнал не принял и которые отложены в файле %1: %2.")
                     .arg(spool)
                     .arg(state.spool.setAside);
    return lines.join(u'\n');
}

QString spoolSalvagedText(const QString &keptAs)
{
    return QStringLiteral("Файл записей на этом компьютере был повреждён. Все записи, которые удалось прочитать, "
                          "перенесены в новый файл и будут записаны в журнал. Повреждённый файл сохранён как %1: "
                          "передайте его инженеру.")
        .arg(keptAs);
}

QString journalRefusedText(const QString &error)
{
    return QStringLiteral("Журнал нельзя вести:\n%1").arg(error);
}

} // namespace morvelt

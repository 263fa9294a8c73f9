#include "board_number_source.h"

namespace morvelt {

QString boardNumberRefusal(const BoardNumberGrant &grant, const QString &series)
{
    QString text;
    switch (grant.result) {
    case BoardNumberGrant::Result::Given:
        return {};
    case BoardNumberGrant::Result::NoJournal:
        text = QStringLiteral("Командная строка просит номер платы серии «%1», а журнал не включён: номера плат "
                              "выдаёт журнал. Включите журнал или уберите {board:…} из avrdude.conf.")
                   .arg(series);
        break;
    case BoardNumberGrant::Result::NoSuchSeries:
        text = QStringLiteral("В журнале нет серии номеров «%1». Создайте её в терминале (morvelt --help) или "
                              "исправьте имя серии в avrdude.conf.")
                   .arg(series);
        break;
    case BoardNumberGrant::Result::UsedUp:
        text = QStringLiteral("Номера серии «%1» кончились: все они уже выданы. Создайте новую серию и укажите её в "
                              "avrdude.conf.")
                   .arg(series);
        break;
    case BoardNumberGrant::Result::JournalAway:
        text = QStringLiteral("Журнал не отвечает, а номера плат серии «%1», взятые заранее, кончились. Проверьте "
                              "связь с журналом и нажмите ещё раз.")
                   .arg(series);
        break;
    case BoardNumberGrant::Result::JournalRefuses:
        // What to do, in the detail, is the message's own.
        return QStringLiteral("Журнал не выдаёт номера плат серии «%1», а взятые заранее кончились. %2 "
                              "Программирование не начато.")
            .arg(series, grant.detail);
    case BoardNumberGrant::Result::NotInTime:
        text = QStringLiteral("Номер платы серии «%1» ещё не получен из журнала. Нажмите ещё раз через несколько "
                              "секунд.")
                   .arg(series);
        break;
    case BoardNumberGrant::Result::SpoolFault:
        text = QStringLiteral("Номера плат серии «%1», взятые заранее, не удалось прочитать с диска этого "
                              "компьютера.")
                   .arg(series);
        break;
    }
    text += QStringLiteral(" Программирование не начато.");
    if (!grant.detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(grant.detail);
    return text;
}

} // namespace morvelt

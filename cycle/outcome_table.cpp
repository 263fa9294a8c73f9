#include "outcome_table.h"

namespace morvelt {

namespace {

constexpr auto Error = MessageKind::Error;
const QString ControllerNotFound = QStringLiteral("Программируемый контроллер не обнаружен.");

} // namespace

bool errorMessageStart(QByteArrayView lineBefore)
{
    constexpr QByteArrayView Mark("Error");
    for (qsizetype at = lineBefore.indexOf(Mark); at >= 0; at = lineBefore.indexOf(Mark, at + 1)) {
        if (at > 0 && lineBefore.at(at - 1) != ' ' && lineBefore.at(at - 1) != '\t')
            continue;
        const QByteArrayView rest = lineBefore.sliced(at + Mark.size());
        // " origin" or nothing, then ": ", then text without a colon.
        const qsizetype colon = rest.indexOf(':');
        if (colon < 0 || (colon > 0 && rest.front() != ' '))
            continue;
        const QByteArrayView message = rest.sliced(colon + 1);
        if (message.startsWith(' ') && !message.contains(':'))
            return true;
    }
    return false;
}

const QList<OutcomeRule> &outcomeRules()
{
    using When = OutcomeRule::When;
    // Phrases of avrdude driving a USBasp, in the wording of its 6.x, 7.x and
    // 8.x releases, at every verbosity. "verification mismatch" counts only
    // in an error message: successful runs print it in warnings (read-only
    // areas of a bootloader; at -vv the check before the error itself).
    static const QList<OutcomeRule> rules = {
        {When::AnyPhrase,
         {"error: could not find USB device", "cannot find USB device"},
         {Error, QStringLiteral("Программатор USBasp не обнаружен.")}},
        {When::AnyPhrase,
         {"Invalid device signature.", "invalid device signature", "target doesn't answer",
          "target does not answer"},
         {Error, ControllerNotFound}},
        {When::AnyPhrase,
         {"Expected signature for", "expected signature for", "double check chip"},
         {Error, ControllerNotFound + u'\n'
                     + QStringLiteral("Проверте соответствие выбранного и используемого контроллера")}},
        {When::AnyPhrase,
         {"verification error", "error: verification mismatch", {"verification mismatch", errorMessageStart}},
         {Error, QStringLiteral("Ошибка верификации.")}},
        {When::AnyPhrase, {"checksum mismatch"}, {Error, QStringLiteral("Ошибка контрольной суммы.")}},
        {When::NoEarlierMatch, {"error", "ERROR"}, {Error, QStringLiteral("Ошибка.")}},
        {When::NothingShown, {}, {MessageKind::Information, QStringLiteral("Готово")}},
    };
    return rules;
}

const OutcomePhrases &outcomePhrases()
{
    static const OutcomePhrases all = [] {
        OutcomePhrases flat;
        const QList<OutcomeRule> &rules = outcomeRules();
        for (qsizetype row = 0; row < rules.size(); ++row) {
            for (const PhraseScanner::Phrase &phrase : rules.at(row).phrases) {
                flat.phrases.append(phrase);
                flat.rowOf.append(row);
            }
        }
        return flat;
    }();
    return all;
}

OutcomeJudge::OutcomeJudge()
    : m_scanner(outcomePhrases().phrases)
{
}

QList<OutcomeMessage> OutcomeJudge::messages(const RunEnd &end) const
{
    const QList<OutcomeRule> &rules = outcomeRules();
    const OutcomePhrases &table = outcomePhrases();
    QList<bool> rowFound(rules.size(), false);
    for (qsizetype i = 0; i < table.phrases.size(); ++i)
        if (m_scanner.found(i))
            rowFound[table.rowOf.at(i)] = true;

    QList<OutcomeMessage> shown;
    for (qsizetype row = 0; row < rules.size(); ++row) {
        const OutcomeRule &rule = rules.at(row);
        const bool phraseFound = rowFound.at(row);
        bool fires = false;
        switch (rule.when) {
        case OutcomeRule::When::AnyPhrase:
            fires = phraseFound;
            break;
        case OutcomeRule::When::NoEarlierMatch:
            // A failed run is never reported as done, whatever it printed.
            fires = shown.isEmpty() && (phraseFound || end.failed());
            break;
        case OutcomeRule::When::NothingShown:
            fires = shown.isEmpty();
            break;
        }
        if (fires)
            shown.append(rule.message);
    }
    return shown;
}

} // namespace morvelt

#include "outcome_table.h"

namespace morvelt {

namespace {

constexpr auto Error = MessageKind::Error;
const QString ControllerNotFound = QStringLiteral("Программируемый контроллер не обнаружен.");

} // namespace

const QList<OutcomeRule> &outcomeRules()
{
    using When = OutcomeRule::When;
    // Phrases of avrdude driving a USBasp, in the wording of its 6.x, 7.x and
    // 8.x releases. A bare "verification mismatch" is deliberately absent:
    // successful bootloader runs print it as a warning about read-only areas.
    static const QList<OutcomeRule> rules = {
        {When::AnyPhrase,
         {"error: could not find USB device", "cannot find USB device"},
         {Error, QStringLiteral("Программатор USBasp не обнаружен.")}},
        {When::AnyPhrase,
         {"Invalid device signature.", "invalid device signature", "target doesn't answer",
          "target does not answer"},
         {Error, ControllerNotFound}},
        {When::AnyPhrase,
         {"Expected signature for", "double check chip"},
         {Error, ControllerNotFound + u'\r'
                     + QStringLiteral("Проверте соответствие выбранного и используемого контроллера")}},
        {When::AnyPhrase,
         {"verification error", "error: verification mismatch", "Error: verification mismatch",
          "Error: flash verification mismatch", "Error: eeprom verification mismatch"},
         {Error, QStringLiteral("Ошибка верификации.")}},
        {When::AnyPhrase, {"checksum mismatch"}, {Error, QStringLiteral("Ошибка контрольной суммы.")}},
        {When::NoEarlierMatch, {"error", "ERROR"}, {Error, QStringLiteral("Ошибка.")}},
        {When::NothingShown, {}, {MessageKind::Information, QStringLiteral("Готово")}},
    };
    return rules;
}

QList<QByteArray> OutcomeJudge::allPhrases()
{
    QList<QByteArray> phrases;
    for (const OutcomeRule &rule : outcomeRules())
        phrases += rule.phrases;
    return phrases;
}

OutcomeJudge::OutcomeJudge()
    : m_scanner(allPhrases())
{
}

QList<OutcomeMessage> OutcomeJudge::messages(const RunEnd &end) const
{
    QList<OutcomeMessage> shown;
    qsizetype phraseIndex = 0;
    for (const OutcomeRule &rule : outcomeRules()) {
        bool phraseFound = false;
        for (qsizetype i = 0; i < rule.phrases.size(); ++i)
            phraseFound = m_scanner.found(phraseIndex + i) || phraseFound;
        phraseIndex += rule.phrases.size();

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

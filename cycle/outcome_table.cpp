#include "outcome_table.h"

#include "command_words.h"

#include <algorithm>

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
    // 8.x releases, at every verbosity. A wrong chip: 6.x says "Expected
    // signature for"; 7.x and 8.x say "expected signature for" after an
    // unreadable signature too (no chip answers), and only after a readable
    // but wrong one "double check chip". "verification mismatch" counts only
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
         {"Expected signature for", "double check chip"},
         {Error, ControllerNotFound + u'\n'
                     + QStringLiteral("Проверьте соответствие выбранного и используемого контроллера")}},
        {When::AnyPhrase,
         {"verification error", "error: verification mismatch", {"verification mismatch", errorMessageStart}},
         {Error, QStringLiteral("Ошибка верификации.")}},
        {When::AnyPhrase, {"checksum mismatch"}, {Error, QStringLiteral("Ошибка контрольной суммы.")}},
        {When::NoEarlierMatch, {"error", "ERROR"}, {Error, QStringLiteral("Ошибка.")}, true},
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

QList<QByteArray> commandNames(const QByteArray &commandLine)
{
    // The run hands its arguments over in UTF-8, whatever the launch file's
    // own encoding.
    const QStringList words = commandWords(commandLine);
    QList<QByteArray> names;
    for (const QString &word : words)
        names.append(word.toUtf8());
    for (const UpdateOperation &operation : updateOperations(words))
        names.append(operation.file.toUtf8());
    return names;
}

OutcomeJudge::OutcomeJudge()
    : m_scanner(outcomePhrases().phrases)
{
}

void OutcomeJudge::reset(const QByteArray &commandLine)
{
    m_scanner.reset();
    m_outsideNames.clear();
    if (commandLine.isEmpty())
        return;
    const QList<QByteArray> names = commandNames(commandLine);
    const QList<OutcomeRule> &rules = outcomeRules();
    for (qsizetype row = 0; row < rules.size(); ++row) {
        if (!rules.at(row).outsideCommandNames)
            continue;
        QList<QByteArray> words, holding;
        for (const PhraseScanner::Phrase &phrase : rules.at(row).phrases) {
            Q_ASSERT(!phrase.lineBefore);
            words.append(phrase.text);
        }
        for (const QByteArray &name : names)
            if (std::any_of(words.cbegin(), words.cend(), [&](const QByteArray &w) { return name.contains(w); }))
                holding.append(name);
        if (!holding.isEmpty())
            m_outsideNames.insert(row, WordsOutsideNames(words, holding));
    }
}

void OutcomeJudge::feedOutsideNames(QByteArrayView piece)
{
    for (WordsOutsideNames &words : m_outsideNames)
        words.feed(piece);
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
        const auto outside = m_outsideNames.constFind(row);
        const bool phraseFound = outside != m_outsideNames.cend() ? outside->found() : rowFound.at(row);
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

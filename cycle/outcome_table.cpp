#include "outcome_table.h"

#include "command_words.h"
#include "kept_output.h"
#include "programmer_failure.h"

#include <algorithm>

namespace morvelt {

namespace {

constexpr auto Error = MessageKind::Error;
const QString ControllerNotFound = QStringLiteral("Программируемый контроллер не обнаружен.");
const QString GenericError = QStringLiteral("Ошибка.");
// At most this many of the programmer's lines stand under a message.
constexpr qsizetype MaxDetailLines = 3;

// The texts of a row's phrases, without their line tests.
QList<QByteArray> plainPhrases(const OutcomeRule &rule)
{
    QList<QByteArray> texts;
    for (const PhraseScanner::Phrase &phrase : rule.phrases)
        texts.append(phrase.text);
    return texts;
}

// Whether the line before "could not open the programmer" says why: the
// port, the USB device or the answer that was missing.
bool isCauseLine(QByteArrayView line)
{
    for (const char *word : {"error", "Error", "ERROR", "cannot", "can't", "not found"})
        if (line.contains(word))
            return true;
    return false;
}

// The first line that holds each of the row's evidence; without any, the
// first line that holds one of its phrases, where `orPhrases`.
QList<KeptOutput::Line> evidenceLines(const KeptOutput &output, const OutcomeRule &rule, bool orPhrases = true)
{
    QList<KeptOutput::Line> lines;
    for (const QByteArray &evidence : rule.evidence)
        if (const KeptOutput::Line line = output.firstLineWith(evidence); line.isValid())
            lines.append(line);
    if (!lines.isEmpty() || !orPhrases)
        return lines;
    KeptOutput::Line first;
    for (const QByteArray &phrase : plainPhrases(rule))
        if (const KeptOutput::Line line = output.firstLineWith(phrase); line.isValid() && (!first.isValid() || line < first))
            first = line;
    if (first.isValid())
        lines.append(first);
    return lines;
}

// The lines as a message box shows them: in the order of the output, each
// once, MaxDetailLines at most.
QString detailText(QList<KeptOutput::Line> lines)
{
    std::sort(lines.begin(), lines.end());
    QStringList shown;
    for (qsizetype i = 0; i < lines.size() && shown.size() < MaxDetailLines; ++i) {
        const KeptOutput::Line &line = lines.at(i);
        if (!line.isValid() || (i > 0 && !(lines.at(i - 1) < line)))
            continue;
        if (const QString text = shownLine(line.text); !text.isEmpty())
            shown.append(text);
    }
    return shown.join(u'\n');
}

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

QString programmerNotFoundText(const QString &programmer)
{
    return QStringLiteral("Программатор %1 не обнаружен.").arg(programmer);
}

const QList<OutcomeRule> &outcomeRules()
{
    using When = OutcomeRule::When;
    // Phrases of avrdude in the wording of its 6.x, 7.x and 8.x releases, at
    // every verbosity; the first rows' texts were made for a USBasp.
    // - A USBasp that is not there; any other programmer that avrdude could
    //   not open is named as avrdude names it. A bootloader that does not
    //   answer also leaves its programmer unopened: the board's row tells
    //   that, alone.
    // - A board that does not answer: a USBasp's target, a bootloader that
    //   is not in sync, a serial programmer that gets no answer.
    // - A wrong chip: 6.x says "Expected signature for"; 7.x and 8.x say
    //   "expected signature for" after an unreadable signature too (no chip
    //   answers), and only after a readable but wrong one "double check
    //   chip".
    // - "verification mismatch" counts only in an error message: successful
    //   runs print it in warnings (read-only areas of a bootloader; at -vv
    //   the check before the error itself).
    static const QList<OutcomeRule> rules = {
        {When::AnyPhrase,
         {"error: could not find USB device", "cannot find USB device"},
         {Error, QStringLiteral("Программатор USBasp не обнаружен.")},
         false,
         {},
         QLatin1String("usbasp")},
        {When::Alone,
         {programmerNotOpenedPhrases().cbegin(), programmerNotOpenedPhrases().cend()},
         {Error, programmerNotFoundText(QStringLiteral("%1"))},
         false,
         {},
         {},
         true},
        {When::AnyPhrase,
         {"Invalid device signature.", "invalid device signature", "target doesn't answer",
          "target does not answer", "not in sync", "programmer is not responding", "initialization failed"},
         {Error, ControllerNotFound},
         false,
         {"not in sync"},
         {},
         false,
         false,
         true},
        {When::AnyPhrase,
         {"Expected signature for", "double check chip"},
         {Error, ControllerNotFound + u'\n'
                     + QStringLiteral("Проверьте соответствие выбранного и используемого контроллера")},
         false,
         {"evice signature =", "xpected signature for"}},
        {When::AnyPhrase,
         {"verification error", "error: verification mismatch", {"verification mismatch", errorMessageStart}},
         {Error, QStringLiteral("Ошибка верификации.")},
         false,
         {"first mismatch at", " != input "}},
        {When::AnyPhrase, {"checksum mismatch"}, {Error, QStringLiteral("Ошибка контрольной суммы.")}},
        // A programmer of the wrong kind for the part (a serial bit-bang ISP
        // programmer and a UPDI or PDI part): the part has no instruction
        // for it, and avrdude's initialization then fails. The launch file
        // names the wrong programmer or part; the board is not to blame.
        {When::AnyPhrase, {"instruction not defined for part"}, {Error, GenericError}, false, {}, {}, false, true},
        // avrdude 8.x starts its error messages with "Error"; where no other
        // word says it, such a line shows what failed.
        {When::NoEarlierMatch, {"error", "ERROR"}, {Error, GenericError}, true, {"Error"}},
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
    m_names.clear();
    if (commandLine.isEmpty())
        return;
    m_names = commandNames(commandLine);
    const QList<OutcomeRule> &rules = outcomeRules();
    for (qsizetype row = 0; row < rules.size(); ++row) {
        if (!rules.at(row).outsideCommandNames)
            continue;
        QList<QByteArray> holding;
        const QList<QByteArray> words = plainPhrases(rules.at(row));
        for (const QByteArray &name : std::as_const(m_names))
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

QList<OutcomeMessage> OutcomeJudge::messages(const RunEnd &end, const CapturedText &kept) const
{
    const QList<OutcomeRule> &rules = outcomeRules();
    const OutcomePhrases &table = outcomePhrases();
    QList<bool> phraseFound(rules.size(), false);
    for (qsizetype i = 0; i < table.phrases.size(); ++i)
        if (m_scanner.found(i))
            phraseFound[table.rowOf.at(i)] = true;
    for (auto outside = m_outsideNames.cbegin(); outside != m_outsideNames.cend(); ++outside)
        phraseFound[outside.key()] = outside->found();

    const KeptOutput output(kept);
    // The programmer that could not be opened, where a line names one.
    KeptOutput::Line unopenedLine;
    QString unopened;
    for (qsizetype row = 0; row < rules.size(); ++row) {
        if (!rules.at(row).namesProgrammer || !phraseFound.at(row))
            continue;
        for (const QByteArray &phrase : plainPhrases(rules.at(row))) {
            const KeptOutput::Line line = output.firstLineWith(phrase);
            const QString name = line.isValid() ? programmerNotOpened(line.text) : QString();
            if (!name.isEmpty() && (!unopenedLine.isValid() || line < unopenedLine)) {
                unopenedLine = line;
                unopened = name;
            }
        }
    }
    bool unnamedFailure = false;
    for (qsizetype row = 0; row < rules.size(); ++row)
        unnamedFailure = unnamedFailure || (rules.at(row).namesProgrammer && phraseFound.at(row) && unopened.isEmpty());
    const auto belongs = [&](const OutcomeRule &rule) {
        return !rule.programmer.isEmpty() && unopened.startsWith(rule.programmer, Qt::CaseInsensitive);
    };

    QList<bool> fires(rules.size(), false);
    bool anyPhraseFires = false;
    for (qsizetype row = 0; row < rules.size(); ++row) {
        const OutcomeRule &rule = rules.at(row);
        if (rule.when == OutcomeRule::When::AnyPhrase) {
            fires[row] = phraseFound.at(row) && (rule.programmer.isEmpty() || unopened.isEmpty() || belongs(rule));
            anyPhraseFires = anyPhraseFires || fires.at(row);
        }
    }
    // A programmer of the wrong kind never asked the board anything.
    bool wrongKind = false;
    for (qsizetype row = 0; row < rules.size(); ++row)
        wrongKind = wrongKind || (rules.at(row).wrongKind && fires.at(row));
    for (qsizetype row = 0; row < rules.size(); ++row)
        if (wrongKind && rules.at(row).aboutBoard)
            fires[row] = false;
    QList<OutcomeMessage> shown;
    for (qsizetype row = 0; row < rules.size(); ++row) {
        const OutcomeRule &rule = rules.at(row);
        switch (rule.when) {
        case OutcomeRule::When::AnyPhrase:
            break;
        case OutcomeRule::When::Alone:
            fires[row] = phraseFound.at(row) && !anyPhraseFires && (!rule.namesProgrammer || !unopened.isEmpty());
            break;
        case OutcomeRule::When::NoEarlierMatch:
            // A failed run is never reported as done, whatever it printed;
            // nor is a programmer that could not be opened, named or not.
            fires[row] = shown.isEmpty() && (phraseFound.at(row) || end.failed() || unnamedFailure);
            break;
        case OutcomeRule::When::NothingShown:
            fires[row] = shown.isEmpty();
            break;
        }
        if (!fires.at(row))
            continue;
        OutcomeMessage message = rule.message;
        QList<KeptOutput::Line> lines;
        if (rule.namesProgrammer) {
            const auto own = std::find_if(rules.cbegin(), rules.cend(), belongs);
            message.text = own != rules.cend() ? own->message.text : programmerNotFoundText(unopened);
            if (const KeptOutput::Line cause = output.lineBefore(unopenedLine); isCauseLine(cause.text))
                lines.append(cause);
            lines.append(unopenedLine);
        } else if (rule.outsideCommandNames) {
            if (const KeptOutput::Line line = output.firstLineWithOutside(plainPhrases(rule), m_names); line.isValid())
                lines.append(line);
            else
                lines = evidenceLines(output, rule, false);
        } else if (rule.when != OutcomeRule::When::NothingShown) {
            lines = evidenceLines(output, rule);
            if (!rule.programmer.isEmpty() && unopenedLine.isValid())
                lines.append(unopenedLine);
        }
        message.detail = detailText(lines);
        shown.append(message);
    }
    return shown;
}

} // namespace morvelt

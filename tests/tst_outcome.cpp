#include "outcome_table.h"
#include "phrase_oracle.h"
#include "test_support.h"

#include <QRandomGenerator>

using namespace morvelt;

namespace {

const QString NotFound = QStringLiteral("Программатор USBasp не обнаружен.");
const QString NoController = QStringLiteral("Программируемый контроллер не обнаружен.");
const QString WrongController =
    NoController + u'\n' + QStringLiteral("Проверте соответствие выбранного и используемого контроллера");
const QString Verify = QStringLiteral("Ошибка верификации.");
const QString Checksum = QStringLiteral("Ошибка контрольной суммы.");
const QString Generic = QStringLiteral("Ошибка.");
const QString Done = QStringLiteral("Готово");

// Messages as "E:text" or "I:text", in the order shown.
QStringList judge(const QList<QByteArrayView> &pieces, const RunEnd &end)
{
    OutcomeJudge judge;
    for (QByteArrayView piece : pieces)
        judge.feed(piece);
    QStringList shown;
    for (const OutcomeMessage &m : judge.messages(end))
        shown << (m.kind == MessageKind::Error ? QStringLiteral("E:") : QStringLiteral("I:")) + m.text;
    return shown;
}

QStringList errors(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        out << QStringLiteral("E:") + t;
    return out;
}

RunEnd exited(int code)
{
    return {RunEnd::Status::Exited, code, {}};
}

} // namespace


class TestOutcome : public QObject
{
    Q_OBJECT

private slots:
    void judgesRealProgrammerOutput_data();
    void judgesRealProgrammerOutput();
    void judgesTextAndRunEnd_data();
    void judgesTextAndRunEnd();
    void findsPhrasesSplitAcrossPieces();
    void judgementIgnoresHowTheTextIsSplit();
    void scannerAgreesWithPlainSearch();
};

void TestOutcome::judgesRealProgrammerOutput_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");

    const struct
    {
        const char *name;
        int exitCode;
        QStringList expected;
    } rows[] = {
        {"v6-usbasp-missing", 1, errors({NotFound})},
        {"v6-target-silent", 1, errors({NoController})},
        {"v6-invalid-signature", 1, errors({NoController})},
        {"v6-wrong-chip", 1, errors({WrongController})},
        {"v6-verify-failed", 1, errors({Verify})},
        {"v6-bad-hex", 1, errors({Checksum})},
        {"v6-success", 0, {QStringLiteral("I:") + Done}},
        {"v7-usbasp-missing", 1, errors({NotFound})},
        {"v7-target-silent", 1, errors({NoController})},
        {"v7-wrong-chip", 1, errors({WrongController})},
        {"v7-verify-failed", 1, errors({Verify})},
        {"v7-bad-hex", 1, errors({Checksum})},
        {"v7-success", 0, {QStringLiteral("I:") + Done}},
        {"v8-usbasp-missing", 1, errors({NotFound})},
        {"v8-no-port", 1, errors({Generic})},
        {"v8-target-silent", 1, errors({NoController})},
        {"v8-wrong-chip", 1, errors({WrongController})},
        {"v8-verify-failed", 1, errors({Verify})},
        {"v8-bad-hex", 1, errors({Checksum})},
        {"v8-success", 0, {QStringLiteral("I:") + Done}},
        {"v8-bootloader-readonly-warning", 0, {QStringLiteral("I:") + Done}},
        // -vv: every message names its origin.
        {"v7-vv-usbasp-missing", 1, errors({NotFound})},
        {"v8-vv-usbasp-missing", 1, errors({NotFound})},
        {"v8-vv-invalid-signature", 1, errors({NoController})},
        {"v8-vv-wrong-chip", 1, errors({WrongController})},
        {"v8-vv-verify-failed", 1, errors({Verify})},
        {"v8-vv-bad-hex", 1, errors({Checksum})},
        {"v8-vv-success", 0, {QStringLiteral("I:") + Done}},
        {"v8-vv-bootloader-readonly-warning", 0, {QStringLiteral("I:") + Done}},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.exitCode << row.expected;
}

void TestOutcome::judgesRealProgrammerOutput()
{
    QFETCH(QString, fixture);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QFile file(QStringLiteral(MORVELT_TEST_FIXTURES "/") + fixture + QStringLiteral(".txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();

    // In the 255-byte pieces that a run delivers.
    QList<QByteArrayView> pieces;
    for (qsizetype at = 0; at < text.size(); at += 255)
        pieces << QByteArrayView(text).sliced(at, qMin<qsizetype>(255, text.size() - at));
    QCOMPARE(judge(pieces, exited(exitCode)), expected);
}

void TestOutcome::judgesTextAndRunEnd_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<QStringList>("expected");

    const RunEnd ok = exited(0);
    QTest::newRow("two rules, in table order")
        << QByteArray("verification error\nInvalid device signature.\n") << ok << errors({NoController, Verify});
    QTest::newRow("all five rules")
        << QByteArray("checksum mismatch verification error Expected signature for Invalid device signature."
                      " error: could not find USB device")
        << ok << errors({NotFound, NoController, WrongController, Verify, Checksum});
    QTest::newRow("one dialog per rule")
        << QByteArray("Invalid device signature. target doesn't answer invalid device signature") << ok
        << errors({NoController});
    QTest::newRow("rule 1 suppresses the generic error")
        << QByteArray("avrdude: error: could not find USB device with vid=0x16c0") << ok << errors({NotFound});
    QTest::newRow("error alone") << QByteArray("some error here") << ok << errors({Generic});
    QTest::newRow("ERROR alone") << QByteArray("AN ERROR") << ok << errors({Generic});
    QTest::newRow("Error alone, exit 0") << QByteArray("Error: something") << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("Error alone, exit 1") << QByteArray("Error: something") << exited(1) << errors({Generic});
    QTest::newRow("empty, exit 0") << QByteArray() << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("empty, exit 3") << QByteArray() << exited(3) << errors({Generic});
    QTest::newRow("crashed") << QByteArray("all fine") << RunEnd{RunEnd::Status::Crashed, 11, {}}
                             << errors({Generic});
    QTest::newRow("aborted") << QByteArray("writing") << RunEnd{RunEnd::Status::Aborted, 15, {}}
                             << errors({Generic});
    QTest::newRow("could not start")
        << QByteArray() << RunEnd{RunEnd::Status::FailedToStart, 0, QStringLiteral("no such program")}
        << errors({Generic});
    QTest::newRow("specific rule on a failed run, no generic")
        << QByteArray("Error: cannot find USB device") << exited(1) << errors({NotFound});
    QTest::newRow("bare verification mismatch is no phrase")
        << QByteArray("Warning: verification mismatch") << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("-vv verification error")
        << QByteArray("Error update_avr_verify() update.c 566: flash verification mismatch\n") << exited(1)
        << errors({Verify});
    QTest::newRow("-vv warning before the error")
        << QByteArray("Warning avr_verify_mem() avr.c 1405: flash verification mismatch\n"
                      "         device 0x12 != input 0x0e at addr 0x0000 (error)\n"
                      "Error update_avr_verify() update.c 566: flash verification mismatch\n")
        << exited(1) << errors({Verify});
    QTest::newRow("-vv warning alone")
        << QByteArray("Warning avr_verify_mem() avr.c 1405: flash verification mismatch\n") << ok
        << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("read-only areas warning")
        << QByteArray("Warning: verification mismatch in r/o areas, expected for vectors and/or bootloader\n") << ok
        << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("error of another memory") << QByteArray("Error: eeprom verification mismatch\n") << exited(1)
                                             << errors({Verify});
    QTest::newRow("Error in a longer word is no mark")
        << QByteArray("ErrorLog x.c 1: flash verification mismatch\n") << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("the mark on an earlier line does not count")
        << QByteArray("Error: something else\nWarning: flash verification mismatch\n") << ok
        << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("-vv wrong chip")
        << QByteArray("Error main() main.c 1799: expected signature for ATmega8 is 1E 93 07\n") << exited(1)
        << errors({WrongController});
    QTest::newRow("phrases are case-sensitive")
        << QByteArray("CHECKSUM MISMATCH, Verification Error") << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("NUL before a phrase")
        << QByteArray("\0\0junk\0checksum mismatch", 25) << ok << errors({Checksum});
}

void TestOutcome::judgesTextAndRunEnd()
{
    QFETCH(QByteArray, text);
    QFETCH(RunEnd, end);
    QFETCH(QStringList, expected);
    QCOMPARE(judge({text}, end), expected);
}

void TestOutcome::findsPhrasesSplitAcrossPieces()
{
    // Every phrase of the table, cut at every point, with text around it;
    // one that counts only in an error message, in one, whose mark stands
    // close to the phrase or as far back on its line as is looked.
    for (const OutcomeRule &rule : outcomeRules()) {
        for (const PhraseScanner::Phrase &entry : rule.phrases) {
            QList<QByteArray> befores{"xx "};
            if (entry.lineBefore)
                befores = {"xx\nError f() a.c 12: flash ",
                           "xx\nError f() a.c 12: " + QByteArray(PhraseScanner::LineContext - 21, 'm')};
            for (const QByteArray &before : std::as_const(befores)) {
                const QByteArray &phrase = entry.text;
                const QByteArray text = before + phrase + " yy";
                for (qsizetype cut = 1; cut < text.size(); ++cut) {
                    for (qsizetype second = cut; second <= text.size(); ++second) {
                        OutcomeJudge judge;
                        judge.feed(QByteArrayView(text).first(cut));
                        judge.feed(QByteArrayView(text).sliced(cut, second - cut));
                        judge.feed(QByteArrayView(text).sliced(second));
                        const QList<OutcomeMessage> shown = judge.messages(exited(0));
                        QVERIFY2(!shown.isEmpty() && shown.first().text != Done,
                                 qPrintable(QString::fromLatin1(text) + QStringLiteral(" cut at ")
                                            + QString::number(cut) + u',' + QString::number(second)));
                    }
                }
            }
        }
    }
}

void TestOutcome::judgementIgnoresHowTheTextIsSplit()
{
    // Random texts built from fragments of phrases: the messages for a text
    // fed whole and fed in random pieces are the same.
    const QList<QByteArray> fragments = {"err", "or", "ERR", "OR", "checksum ", "mismatch", "verification ",
                                         "error", "USB device", "cannot find ", "double check ", "chip",
                                         "Expected signature for", "\n", "\0", " ", "Error: "};
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        const int count = random->bounded(1, 12);
        for (int i = 0; i < count; ++i)
            text += fragments.at(random->bounded(fragments.size()));
        QList<QByteArrayView> pieces;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype size = qMin<qsizetype>(random->bounded(1, 8), text.size() - at);
            pieces << QByteArrayView(text).sliced(at, size);
            at += size;
        }
        QCOMPARE(judge(pieces, exited(0)), judge({text}, exited(0)));
    }
}

void TestOutcome::scannerAgreesWithPlainSearch()
{
    // Long texts with phrases, near-misses and anchor pairs at random places,
    // above all around the 32-byte blocks of the vector filter and at the ends.
    const QList<PhraseScanner::Phrase> &phrases = outcomePhrases().phrases;
    QList<QByteArray> pieces = {"\n", "Error", "Error x() y.c 1: ", "Error: ", "Warning: ", ": "};
    for (const PhraseScanner::Phrase &phrase : phrases) {
        const QByteArray &p = phrase.text;
        pieces << p << p.chopped(1) << p.mid(1) << p.first(2);
    }
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 3000; ++round) {
        QByteArray text(random->bounded(0, 400), 'x');
        for (char &c : text)
            c = char(random->bounded(256));
        for (int n = random->bounded(0, 4); n > 0; --n) {
            const QByteArray &p = pieces.at(random->bounded(pieces.size()));
            const qsizetype at = random->bounded(text.size() + 1);
            text.insert(at, p);
        }
        // Fed whole, and in pieces of up to 300 bytes.
        PhraseScanner whole(phrases), cut(phrases);
        whole.feed(text);
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype size = qMin<qsizetype>(random->bounded(1, 300), text.size() - at);
            cut.feed(QByteArrayView(text).sliced(at, size));
            at += size;
        }
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            const bool expected = phraseOccurs(text, phrases.at(i));
            QVERIFY2(whole.found(i) == expected && cut.found(i) == expected,
                     qPrintable(QString::fromLatin1(phrases.at(i).text) + QStringLiteral(" in ")
                                + QString::fromLatin1(text.toHex())));
        }
    }
}

QTEST_GUILESS_MAIN(TestOutcome)
#include "tst_outcome.moc"

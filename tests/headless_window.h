#pragma once

#include "cycle_window.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The window's part in a programming cycle without a screen, for the tests,
// the headless bench and the benchmarks: writes down what the cycle asks of
// it, in order, and returns from each message at once.
class HeadlessWindow : public morvelt::CycleWindow
{
public:
    // "progress" (the first step), "live", "transcript", "reset", each
    // message as "E:text" or "I:text", "report:error".
    QStringList events;
    int steps = 0;
    QString live; // the box's text as the live updates left it
    bool liveKeptTooMuch = false; // an update kept more than there was
    QStringList transcripts;
    QList<morvelt::OutcomeMessage> messages;
    QStringList errorReports;
    QStringList boards; // each board number shown, as shown
    QList<int> attempts; // and the attempt at that board of each
    // Heard at each message and error report.
    std::function<void()> onMessage;
    std::function<void(const QString &)> onBoard;
    // The press waits for its board number or its mark; how often it began to.
    bool waiting = false;
    int waits = 0;
    // Where false, only steps and shown are counted (a long soak).
    bool record = true;
    int shown = 0; // messages and error reports

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const morvelt::OutcomeMessage &message : messages)
            texts << message.text;
        return texts + errorReports;
    }

    void stepProgress(int n) override
    {
        if (steps == 0 && record)
            events << QStringLiteral("progress");
        steps += n;
    }
    void resetProgress() override
    {
        if (record)
            events << QStringLiteral("reset");
    }
    void updateTranscript(const morvelt::TranscriptUpdate &update) override
    {
        if (!record)
            return;
        liveKeptTooMuch = liveKeptTooMuch || update.keep > live.size();
        live = live.first(qMin(update.keep, live.size())) + update.text;
        if (events.isEmpty() || events.last() != u"live")
            events << QStringLiteral("live");
    }
    void replaceTranscript(const QString &text) override
    {
        if (!record)
            return;
        transcripts << text;
        events << QStringLiteral("transcript");
    }
    void showMessage(const morvelt::OutcomeMessage &m) override
    {
        ++shown;
        if (record) {
            messages << m;
            events << (m.kind == morvelt::MessageKind::Error ? QStringLiteral("E:") : QStringLiteral("I:")) + m.text;
        }
        if (onMessage)
            onMessage();
    }
    void showBoardNumber(const QString &label, int attempt) override
    {
        if (onBoard)
            onBoard(label);
        boards << label;
        attempts << attempt;
        if (record)
            events << QStringLiteral("board:") + label;
    }
    void showWaiting(bool on) override
    {
        waits += on && !waiting;
        waiting = on;
    }
    void showErrorReport(const QString &error) override
    {
        ++shown;
        if (record) {
            errorReports << error;
            events << QStringLiteral("report:") + error;
        }
        if (onMessage)
            onMessage();
    }
};

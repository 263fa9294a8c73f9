#pragma once

#include "live_transcript.h"
#include "outcome_table.h"

#include <QString>

namespace morvelt {

// What the programming cycle needs of the window that hosts it.
class CycleWindow
{
public:
    virtual ~CycleWindow() = default;

    // `steps` more pieces of output have arrived; at most once a frame.
    virtual void stepProgress(int steps) = 0;
    virtual void resetProgress() = 0;
    // While a run goes on: a change to the transcript box's text, from the
    // press on; at most once a frame.
    virtual void updateTranscript(const TranscriptUpdate &update) = 0;
    // Once the run has ended: the box's whole text becomes the transcript.
    virtual void replaceTranscript(const QString &text) = 0;
    // Shows the message modally and returns once the user has closed it.
    virtual void showMessage(const OutcomeMessage &message) = 0;
    // Reports a launch file that could not be read; returns once closed.
    virtual void showErrorReport(const QString &error) = 0;
    // The board number this press put on its command line, before it runs,
    // and the press's attempt at that board: 2 and on where it retries it.
    virtual void showBoardNumber(const QString &label, int attempt)
    {
        Q_UNUSED(label)
        Q_UNUSED(attempt)
    }
    // The press waits for its board number: the progress bar pulses; or it
    // waits no longer.
    virtual void showWaiting(bool waiting) { Q_UNUSED(waiting) }
};

} // namespace morvelt

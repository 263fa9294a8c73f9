#pragma once

#include "outcome_table.h"
#include "transcript.h"

#include <QString>

namespace morvelt {

// What the programming cycle needs of the window that hosts it.
class CycleWindow
{
public:
    virtual ~CycleWindow() = default;

    // `steps` more pieces of output have arrived.
    virtual void stepProgress(int steps) = 0;
    virtual void resetProgress() = 0;
    virtual void replaceTranscript(const Transcript &transcript) = 0;
    // Shows the message modally and returns once the user has closed it.
    virtual void showMessage(const OutcomeMessage &message) = 0;
    // Reports a launch file that could not be read; returns once closed.
    virtual void showErrorReport(const QString &error) = 0;
};

} // namespace morvelt

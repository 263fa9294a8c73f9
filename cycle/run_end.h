#pragma once

#include <QMetaType>
#include <QString>

namespace morvelt {

// How a run of the command line ended.
struct RunEnd
{
    enum class Status {
        Exited,        // the child ended by itself; see exitCode
        Crashed,       // killed by a signal it did not ask for
        FailedToStart, // never ran; see reason
        Aborted,       // ended on the user's request
    };

    Status status = Status::Exited;
    int exitCode = 0;
    QString reason; // why it could not be started

    // Anything but a child that ended by itself with status 0.
    bool failed() const { return status != Status::Exited || exitCode != 0; }
};

} // namespace morvelt
Q_DECLARE_METATYPE(morvelt::RunEnd)

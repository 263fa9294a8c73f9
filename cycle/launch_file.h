#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace morvelt {

// The launch file: line 1 is the window title, line 2 the command line.
// It is read from the current directory, by this bare name, every time one of
// its values is needed.
inline constexpr char LaunchFileName[] = "avrdude.conf";

// One value read from the launch file, or the text of the error that stopped
// the read ("File not found", "File access denied", ...). Check ok() before
// using the value.
struct [[nodiscard]] LaunchFileValue
{
    QByteArray value;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Reads the title line: open, read line 1, close, drop its first two bytes.
LaunchFileValue readTitle();

// Reads the command line: open, skip line 1, read line 2, close, drop its
// first two bytes.
LaunchFileValue readCommandLine();

// The text rules of the launch file, applied to bytes fed in file order.
//
//  - A line ends at LF (a CR before it, or anywhere else, is left out).
//  - Byte 26 ends the value of its line; the rest of that line up to and
//    including its LF is passed over, and a byte 26 met there ends the text.
//  - Byte 26 as the first byte of a 128-byte block ends the text outright.
//  - Lines missing because the text ended read as empty.
//
// The reader stops asking for input once the wanted number of lines is read.
class LaunchTextReader
{
public:
    explicit LaunchTextReader(int wantedLines);

    // Takes the next bytes of the file; returns true once no more are needed.
    bool feed(QByteArrayView bytes);
    // The file has no more bytes.
    void finish();

    // Line `index` (0-based) with its first two bytes dropped; empty when the
    // text ended before it.
    QByteArray value(int index) const;

private:
    enum class State { Value, PassOver, Done };

    void endLine(State next);

    int m_wanted;
    qint64 m_offset = 0;
    State m_state = State::Value;
    QByteArray m_current;
    QList<QByteArray> m_lines;
};

// Both values of a launch file held in memory.
struct LaunchLines
{
    QByteArray title;
    QByteArray commandLine;
};
LaunchLines parseLaunchText(QByteArrayView text);

// Reads both lines in one opening of the file, as a press needs them: the
// command line to run, the title to keep on record with it.
struct [[nodiscard]] LaunchFileLines
{
    LaunchLines lines;
    QString error;

    bool ok() const { return error.isEmpty(); }
};
LaunchFileLines readLaunchLines();

} // namespace morvelt

#include "launch_file.h"

#include "launch_file_reading.h"

namespace morvelt {

namespace {

constexpr char CtrlZ = 26;
constexpr qint64 BlockSize = 128;
constexpr qsizetype PrefixBytes = 2;

LaunchFileValue readLine(int index)
{
    LaunchTextReader reader(index + 1);
    LaunchFileValue result;
    result.error = readLaunchFile(reader);
    if (result.ok())
        result.value = reader.value(index);
    return result;
}

} // namespace

LaunchTextReader::LaunchTextReader(int wantedLines)
    : m_wanted(wantedLines)
{
}

void LaunchTextReader::endLine(State next)
{
    m_lines.append(m_current);
    m_current.clear();
    m_state = qsizetype(m_lines.size()) >= m_wanted ? State::Done : next;
}

bool LaunchTextReader::feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end && m_state != State::Done) {
        if (m_state == State::PassOver) {
            // Skip to the line end; a byte 26 here ends the text.
            const char *stop = p;
            while (stop < end && *stop != '\n' && *stop != CtrlZ)
                ++stop;
            m_offset += stop - p;
            p = stop;
            if (p == end)
                break;
            const bool ctrlZ = *p == CtrlZ;
            ++p;
            ++m_offset;
            m_state = ctrlZ ? State::Done : State::Value;
            continue;
        }

        // Collect the value up to the next special byte.
        const char *stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r' && *stop != CtrlZ)
            ++stop;
        m_current.append(p, stop - p);
        m_offset += stop - p;
        p = stop;
        if (p == end)
            break;
        const char c = *p;
        const bool blockStart = m_offset % BlockSize == 0;
        ++p;
        ++m_offset;
        if (c == '\r')
            continue;
        if (c == '\n') {
            endLine(State::Value);
        } else if (blockStart) {
            // A byte 26 opening a block ends the whole text.
            endLine(State::Done);
        } else {
            endLine(State::PassOver);
        }
    }
    return m_state == State::Done;
}

void LaunchTextReader::finish()
{
    if (m_state == State::Value)
        endLine(State::Done);
    else
        m_state = State::Done;
}

QByteArray LaunchTextReader::value(int index) const
{
    if (index >= m_lines.size())
        return {};
    return m_lines.at(index).mid(PrefixBytes);
}

LaunchLines parseLaunchText(QByteArrayView text)
{
    LaunchTextReader reader(2);
    if (!reader.feed(text))
        reader.finish();
    return {reader.value(0), reader.value(1)};
}

LaunchFileValue readTitle()
{
    return readLine(0);
}

LaunchFileValue readCommandLine()
{
    return readLine(1);
}

LaunchFileLines readLaunchLines()
{
    LaunchTextReader reader(2);
    LaunchFileLines result;
    result.error = readLaunchFile(reader);
    if (result.ok())
        result.lines = {reader.value(0), reader.value(1)};
    return result;
}

} // namespace morvelt

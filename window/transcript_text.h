#pragma once

#include "transcript.h"

#include <QByteArrayView>
#include <QString>

// The transcript as the box shows it: each part decoded on its own (UTF-8
// when valid, else Windows-1251), every CR LF, lone LF and lone CR a line
// end, and a NUL byte shown as the visible symbol ␀.
QString transcriptText(const morvelt::Transcript &transcript);

// One value from the launch file or the child as display text, by the same
// rules.
QString displayText(QByteArrayView bytes);

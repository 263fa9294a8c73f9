#pragma once

#include <QByteArrayView>
#include <QString>

namespace morvelt {

// Bytes from the launch file or from the child, as text: UTF-8 when they are
// valid UTF-8, otherwise Windows-1251 (launch files written on Windows).
QString decodeLaunchText(QByteArrayView bytes);
// A part of `whole` (a word of a command line), decoded as `whole` is: in
// UTF-8 where the whole is valid UTF-8, else in Windows-1251.
QString decodeLaunchText(QByteArrayView part, QByteArrayView whole);

// The same bytes as the transcript box shows them: decoded as above, every
// CR LF, lone LF and lone CR a line end (LF), and a NUL byte shown as the
// visible symbol ␀. Nothing else is changed.
QString displayText(QByteArrayView bytes);

} // namespace morvelt

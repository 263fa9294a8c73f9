#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace morvelt {

// The programmer that avrdude could not open, as its line names it:
//   7.x  "avrdude error: unable to open programmer usbtiny on port usb"
//   8.x  "Error: unable to open port /dev/ttyUSB0 for programmer arduino"
//   6.x  "avrdude: opening programmer "arduino" on port "/dev/ttyUSB0" failed"
// Empty when the line says no such thing, or names no programmer id.
QString programmerNotOpened(QByteArrayView line);

// The words that such a line holds, in each release's form; each of them
// says that a run failed.
const QList<QByteArray> &programmerNotOpenedPhrases();

// Whether the named programmer is a USBasp, as "usbasp" or a variant of it.
bool isUsbasp(const QString &programmer);

} // namespace morvelt

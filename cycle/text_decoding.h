#pragma once

#include <QByteArrayView>
#include <QString>

namespace morvelt {

// Bytes from the launch file or from the child, as text: UTF-8 when they are
// valid UTF-8, otherwise Windows-1251 (launch files written on Windows).
QString decodeLaunchText(QByteArrayView bytes);

} // namespace morvelt

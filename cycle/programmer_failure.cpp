#include "programmer_failure.h"

namespace morvelt {

namespace {

// A programmer id of avrdude's configuration: letters, digits and a few
// marks, never blank.
bool isProgrammerId(QByteArrayView word)
{
    if (word.isEmpty() || word.size() > 64)
        return false;
    for (const char c : word) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.' || c == '+';
        if (!fits)
            return false;
    }
    return true;
}

QString id(QByteArrayView word)
{
    return isProgrammerId(word) ? QString::fromLatin1(word) : QString();
}

} // namespace

const QList<QByteArray> &programmerNotOpenedPhrases()
{
    static const QList<QByteArray> phrases{"unable to open programmer ", "unable to open port ", "opening programmer \""};
    return phrases;
}

QString programmerNotOpened(QByteArrayView line)
{
    line = line.trimmed();
    const QList<QByteArray> &phrases = programmerNotOpenedPhrases();
    // 7.x: "unable to open programmer NAME on port PORT"
    if (const qsizetype at = line.indexOf(phrases.at(0)); at >= 0) {
        const QByteArrayView rest = line.sliced(at + phrases.at(0).size());
        const qsizetype on = rest.indexOf(" on port ");
        return id(on < 0 ? rest : rest.first(on));
    }
    // 8.x: "unable to open port PORT for programmer NAME", at the line's end
    if (line.contains(phrases.at(1))) {
        constexpr QByteArrayView For(" for programmer ");
        if (const qsizetype at = line.lastIndexOf(For); at >= 0)
            return id(line.sliced(at + For.size()));
    }
    // 6.x: "opening programmer "NAME" on port "PORT" failed"
    if (const qsizetype at = line.indexOf(phrases.at(2)); at >= 0 && line.endsWith("failed")) {
        const QByteArrayView rest = line.sliced(at + phrases.at(2).size());
        const qsizetype quote = rest.indexOf('"');
        return quote < 0 ? QString() : id(rest.first(quote));
    }
    return {};
}

bool isUsbasp(const QString &programmer)
{
    return programmer.startsWith(QLatin1String("usbasp"), Qt::CaseInsensitive);
}

} // namespace morvelt

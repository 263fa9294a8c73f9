#pragma once

#include <QStatusBar>

namespace morvelt {

// A status bar that shows one line of text and doubles as a link: a left
// click, pressed and released over it, emits clicked().
class LinkStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit LinkStatusBar(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    // A note shown in place of the text while it is not empty.
    void setNote(const QString &note);
    // The same, in the first of `forms` (from the longest to the shortest)
    // that the bar shows in its own type; else the first that it shows in a
    // type down to MinimumScale of its own. The first `whole` forms say all;
    // the others leave something out, and are taken only where none of the
    // first fits. Cut at its end only where even the last does not fit.
    void setNote(const QStringList &forms, qsizetype whole);

    // The width that the bar's line has, and the smallest type it is shown in.
    int lineWidth() const;
    static constexpr qreal MinimumScale = 0.75;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showLine(const QString &line, qreal scale);

    QString m_text;
    QFont m_font; // the bar's own type
    bool m_pressed = false;
};

} // namespace morvelt

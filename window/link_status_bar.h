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

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text;
    bool m_pressed = false;
};

} // namespace morvelt

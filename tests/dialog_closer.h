#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Watches for modal message boxes, writes down what each one shows, and
// closes it with the button that `answer` names (its default button when
// `answer` gives an empty text).
class DialogCloser : public QObject
{
public:
    struct Seen
    {
        QString caption;
        QMessageBox::Icon icon;
        QString text;
        QStringList buttons;
        QString defaultButton;
    };

    QList<Seen> seen;
    std::function<QString(const Seen &)> answer;
    // Extra time a box stays open before it is answered.
    int holdMs = 0;

    DialogCloser()
    {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &DialogCloser::poll);
        m_poll.start();
        // Look at once when anything is shown, not only at the next tick.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched))
            QTimer::singleShot(0, this, &DialogCloser::poll);
        return false;
    }

    QStringList captions() const
    {
        QStringList out;
        for (const Seen &s : seen)
            out << s.caption + QStringLiteral(": ") + s.text;
        return out;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_answering)
            return;
        m_answering = box;
        Seen s{box->windowTitle(), box->icon(), box->text(), {}, {}};
        for (QAbstractButton *b : box->buttons())
            s.buttons << b->text();
        if (box->defaultButton())
            s.defaultButton = box->defaultButton()->text();
        seen << s;
        const QString choice = answer ? answer(s) : QString();
        QTimer::singleShot(holdMs, box, [box, choice, this] {
            QAbstractButton *press = box->defaultButton();
            for (QAbstractButton *b : box->buttons())
                if (!choice.isEmpty() && b->text() == choice)
                    press = b;
            m_answering = nullptr;
            press->click();
        });
    }

    QTimer m_poll;
    QMessageBox *m_answering = nullptr;
};

#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Watches for modal message boxes, writes down what each one shows, and
// closes it with the button that `answer` names (its default button when
// `answer` gives an empty text), or by "Esc" or by "Close" (its close box).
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
        QString detail; // the smaller text under the message
        QRect geometry;
        bool detailPlainAndSmaller = true;
    };

    QList<Seen> seen;
    std::function<QString(const Seen &)> answer;
    // Extra time a box stays open before it is answered.
    std::function<int(const Seen &)> holdMs;

    // Answers the question "Confirm" with `reply`, every other box with its
    // default button; starts `since` when it answers.
    void answerConfirm(const QString &reply, QElapsedTimer *since = nullptr)
    {
        answer = [reply, since](const Seen &s) {
            if (s.caption != u"Confirm")
                return QString();
            if (since)
                since->start();
            return reply;
        };
    }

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
        Seen s{box->windowTitle(), box->icon(), box->text(), {}, {}, box->informativeText(), box->frameGeometry()};
        if (const auto *detail = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            detail && detail->isVisible()) {
            const auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            s.detailPlainAndSmaller = detail->textFormat() == Qt::PlainText && message
                && detail->font().pointSizeF() < message->font().pointSizeF();
        }
        for (QAbstractButton *b : box->buttons())
            s.buttons << b->text();
        if (box->defaultButton())
            s.defaultButton = box->defaultButton()->text();
        seen << s;
        const QString choice = answer ? answer(s) : QString();
        QTimer::singleShot(holdMs ? holdMs(s) : 0, box, [box, choice, this] {
            m_answering = nullptr;
            if (choice == u"Esc") {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &esc);
                return;
            }
            if (choice == u"Close") {
                box->close();
                return;
            }
            QAbstractButton *press = box->defaultButton();
            for (QAbstractButton *b : box->buttons())
                if (!choice.isEmpty() && b->text() == choice)
                    press = b;
            press->click();
        });
    }

    QTimer m_poll;
    QPointer<QMessageBox> m_answering;
};

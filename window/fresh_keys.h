#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QKeyEvent;

namespace morvelt {

// Which key presses are the user's own, fresh ones: a key counts as down
// from its first press that any of Morvelt's windows sees until its
// release, and while it is down no press of it is fresh, whatever window
// has the focus by then and however the platform marks its repeats. So a
// key held while a box opens and closes, press after press, presses
// nothing more; it takes letting go and pressing again. A release that a
// window blocked by a box drops unseen is made good when the focus moves:
// the windowing system says then which of the keys are still down.
class FreshKeys : public QObject
{
    Q_OBJECT

public:
    // The application's one watcher, made on first use.
    static FreshKeys &instance();

    // Whether `press`, which the watcher has seen on its way, is fresh: a
    // press is decided once, where it first arrives, and the first widget
    // that takes it asks here; for any later asker it is fresh no more.
    bool takeFresh(const QKeyEvent *press);
    // The same, for a press that may go on to further widgets: it stays
    // fresh for them.
    bool isFresh(const QKeyEvent *press) const;
    // Whether `press` is a repeat of a key held down: marked as one, or a
    // press of the same moment as the key's last release.
    bool isRepeatSeen(const QKeyEvent *press) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    // Whether `key` is the last event seen, on its way from the window to
    // the focused control, or from a control to its parent.
    bool isOnItsWay(const QObject *receiver, const QKeyEvent *key) const;
    bool isRepeat(const QKeyEvent *press) const;
    // Lets go of the keys that the windowing system says are up.
    void askWhichAreDown();
    // How long after the focus moved the windowing system is asked again.
    static constexpr int AskAgainMs = 150;

    QSet<int> m_down;
    // The last key event seen, so that one event on its way from the
    // window to the widget and its parents is decided once.
    const QEvent *m_last = nullptr;
    QEvent::Type m_lastType = QEvent::None;
    QPointer<QObject> m_lastReceiver;
    bool m_lastAutoRepeat = false;
    bool m_lastRepeat = false;
    int m_lastKey = 0;
    ulong m_lastTime = 0;
    bool m_lastFresh = false;
    // When each key was last let go: a repeat that the platform sends as
    // a release and a press of one moment is no release.
    QHash<int, ulong> m_releasedAt;
    // The platform's code of each key seen going down.
    QHash<int, quint32> m_scanCodes;
};

} // namespace morvelt

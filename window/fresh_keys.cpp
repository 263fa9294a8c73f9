#include "fresh_keys.h"

#include "key_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace morvelt {

FreshKeys &FreshKeys::instance()
{
    static FreshKeys *keys = [] {
        auto *made = new FreshKeys(qApp);
        qApp->installEventFilter(made);
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, made, [made] {
            made->askWhichAreDown();
            // The release of the key that closed a box may reach the
            // windowing system just after the focus moved: asked once more
            // a moment later, a key let go meanwhile is not taken for held.
            QTimer::singleShot(AskAgainMs, made, &FreshKeys::askWhichAreDown);
        });
        return made;
    }();
    return *keys;
}

bool FreshKeys::takeFresh(const QKeyEvent *press)
{
    const bool fresh = isFresh(press);
    m_lastFresh = false;
    return fresh;
}

bool FreshKeys::isRepeatSeen(const QKeyEvent *press) const
{
    return press == m_last && m_lastType == QEvent::KeyPress && press->key() == m_lastKey
        && press->timestamp() == m_lastTime && m_lastRepeat;
}

bool FreshKeys::isFresh(const QKeyEvent *press) const
{
    return press == m_last && m_lastType == QEvent::KeyPress && press->key() == m_lastKey
        && press->timestamp() == m_lastTime && m_lastFresh;
}

bool FreshKeys::isRepeat(const QKeyEvent *press) const
{
    const auto released = m_releasedAt.constFind(press->key());
    return press->isAutoRepeat()
        || (released != m_releasedAt.cend() && press->timestamp() != 0 && *released == press->timestamp());
}

void FreshKeys::askWhichAreDown()
{
    // A release that reaches a window while a box blocks it is dropped
    // before anyone sees it; the windowing system still knows.
    for (auto it = m_down.begin(); it != m_down.end();) {
        if (isKeyDownNow(m_scanCodes.value(*it)) == false)
            it = m_down.erase(it);
        else
            ++it;
    }
}

bool FreshKeys::isOnItsWay(const QObject *receiver, const QKeyEvent *key) const
{
    if (key != m_last || key->type() != m_lastType || key->key() != m_lastKey || key->timestamp() != m_lastTime
        || key->isAutoRepeat() != m_lastAutoRepeat || !m_lastReceiver || !receiver->isWidgetType())
        return false;
    const auto *widget = static_cast<const QWidget *>(receiver);
    // From a window to its focused control, or from a control to its parent.
    if (const auto *window = qobject_cast<const QWindow *>(m_lastReceiver.data()))
        return widget->window()->windowHandle() == window;
    return m_lastReceiver->isWidgetType() && static_cast<const QWidget *>(m_lastReceiver.data())->parentWidget() == widget;
}

bool FreshKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (isOnItsWay(watched, key)) {
        m_lastReceiver = watched;
        return false;
    }
    m_last = event;
    m_lastReceiver = watched;
    m_lastAutoRepeat = key->isAutoRepeat();
    m_lastRepeat = false;
    m_lastType = event->type();
    m_lastKey = key->key();
    m_lastTime = key->timestamp();
    m_lastFresh = false;
    if (event->type() == QEvent::KeyPress) {
        m_lastRepeat = isRepeat(key);
        m_lastFresh = !m_lastRepeat && !m_down.contains(key->key());
        m_down.insert(key->key());
        m_scanCodes.insert(key->key(), key->nativeScanCode());
    } else if (!key->isAutoRepeat()) {
        m_down.remove(key->key());
        m_releasedAt.insert(key->key(), key->timestamp());
    }
    return false;
}

} // namespace morvelt

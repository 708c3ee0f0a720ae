#include "screens/FirstFrame.h"

#include <QQuickWindow>

FirstFrame::FirstFrame(QQuickItem* parent)
    : QQuickItem(parent) {}

void FirstFrame::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || m_shown)
        return;
    disconnect(m_frames);
    if (!value.window)
        return;
    // The frame is swapped on the render thread; the flag changes on this item's.
    m_frames = connect(value.window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_shown)
            return;
        disconnect(m_frames);
        m_shown = true;
        emit shownChanged();
    }, Qt::QueuedConnection);
    value.window->update();
}

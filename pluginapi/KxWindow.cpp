/*
 * Helpers that bring a widget to the front, centre it on a window or screen, and add menu
 * separators; each does nothing when its first argument is null.
 */
#include "pluginapi/KxWindow.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

namespace KxShared {

void BringToFront(QWidget* widget) {
    if (!widget) return;
    // Clears just the minimized bit, so a maximized or full-screen window comes back as such.
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    widget->setVisible(true);
    widget->activateWindow();
    widget->raise();
    widget->setFocus(Qt::OtherFocusReason);
}

void centerWidget(QWidget* widget, QWidget* parent) {
    if (!widget) return;
    QPoint centre;
    if (parent) {
        QWidget* window = parent->window();
        const QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
        centre = topLeft + QPoint(window->width() / 2, window->height() / 2);
    } else {
        QScreen* screen = widget->screen();
        if (screen && screen->virtualSiblings().size() > 1) {
            // screenAt() may find nothing; the widget's own screen then stays.
            if (QScreen* underMouse = QGuiApplication::screenAt(QCursor::pos())) screen = underMouse;
        }
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        centre = screen->availableGeometry().center();
    }
    // The frame is centred, title bar included, since move() places a window by its frame.
    QRect frame = widget->frameGeometry();
    frame.moveCenter(centre);
    QPoint target = frame.topLeft();
    // move() takes a child widget's position in its parent's coordinates.
    if (!widget->isWindow() && widget->parentWidget()) target = widget->parentWidget()->mapFromGlobal(target);
    widget->move(target);
}

void addSeparator(QMenu* menu) {
    if (!menu) return;
    const QList<QAction*> actions = menu->actions();
    // Keeps a separator from opening the menu or following another one.
    if (actions.isEmpty() || actions.last()->isSeparator()) return;
    menu->addSeparator();
}

}  // namespace KxShared

#pragma once
// Helpers for the windows and menus of plug-in processes (GUI thread only).

class QMenu;
class QWidget;

namespace KxShared {

// Un-minimises the widget's window, shows it, activates it, raises it and
// gives it the keyboard focus. A null widget is ignored.
void BringToFront(QWidget* widget);

// Moves `widget` so that its centre lies on the centre of the top-level
// window of `parent`, or, without a parent, on the centre of the available
// area of the screen under the mouse (several screens forming one virtual
// desktop) or of the widget's own screen. The widget is not kept inside the
// screen.
void centerWidget(QWidget* widget, QWidget* parent);

// Appends a separator unless the menu is empty or already ends with one.
void addSeparator(QMenu* menu);

}  // namespace KxShared

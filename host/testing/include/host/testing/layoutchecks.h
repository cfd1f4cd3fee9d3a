#pragma once

#include <QStringList>

class QWidget;

namespace host::testing {

// What a person looking at a window notices before any coordinate: a
// component sticking out of the area its parent gives it, or two components
// drawn over each other. Both look at the named components under `root`
// (widgets with an objectName; Qt's own parts, named "qt_...", and unnamed
// helpers are left out) that are visible as far as `root` is concerned, so
// they can run on a window that is built but not shown.

// One line per component not wholly inside its parent's client area (the
// parent's rectangle less its host::clientInsets: a panel's bevels, a group
// box's frame and, when it has a caption, the caption's band):
// "name (x,y w x h) outside parent (x,y w x h)".
QStringList componentsOutsideTheirParent(QWidget *root);

// One line per pair of sibling components whose rectangles intersect:
// "a overlaps b by w x h".
QStringList overlappingComponents(QWidget *root);

} // namespace host::testing

#pragma once

#include <QColor>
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

// One line per named component whose caption does not fit the box the
// layout gives it, in the font it is drawn with: labels, radio buttons and
// check boxes (their size hint), group box titles (the title and the frame's
// margins across the box), command buttons showing their caption:
// "name \"caption\" needs w x h in w x h".
QStringList clippedCaptions(QWidget *root);

// WCAG contrast ratio (1 to 21) between two colours.
double contrastRatio(const QColor &a, const QColor &b);

// The contrast of the text a widget shows, as painted: the darkest pixel of
// its picture (the text's strokes) against the colour most of it has (the
// background). Grabs the widget; it must have text in view.
double paintedTextContrast(QWidget *widget);

} // namespace host::testing

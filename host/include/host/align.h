#pragma once

#include "host/export.h"

#include <QMargins>

class QWidget;

namespace host {

// Alignment of a child inside its parent's client area, as the platform's
// controls have it. Aligned children are laid out whenever the parent is
// resized or an aligned child is resized, shown or hidden: first the Top
// ones (by their current top, each keeping its height), then Bottom (by
// their bottom, from the bottom up), Left, Right (keeping their widths), and
// Client takes what is left. Hidden children take no space. Children with
// None keep their own geometry.
enum class Align { None, Top, Bottom, Left, Right, Client };

QTR_HOST_EXPORT void setAlign(QWidget *child, Align align);
QTR_HOST_EXPORT Align alignOf(const QWidget *child);

// The part of `parent` that aligned children share: its rectangle less these
// insets (a panel's bevels, a group box's frame and caption). Changing them
// lays the children out again.
QTR_HOST_EXPORT void setClientInsets(QWidget *parent, const QMargins &insets);
QTR_HOST_EXPORT QMargins clientInsets(const QWidget *parent);

// Lays out the aligned children of `parent` now.
QTR_HOST_EXPORT void realign(QWidget *parent);

} // namespace host

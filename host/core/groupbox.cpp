/*
 * Sets up a group box that raises focus events and reserves 15 pixels at the top and 2 on the
 * other sides.
 */
#include "host/groupbox.h"

#include "host/fonts.h"

namespace host {

namespace {
const QMargins groupInsets(2, 15, 2, 2);
}

GroupBox::GroupBox(QWidget *parent)
    : GroupBox(QString(), parent)
{
}

GroupBox::GroupBox(const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent)
    , FocusEvents(this)
{
    setFont(defaultFont());
    setClientInsets(this, groupInsets);
}

GroupBox::~GroupBox() = default;

} // namespace host

#include "host/radiobutton.h"

#include "host/fonts.h"

namespace host {

RadioButton::RadioButton(QWidget *parent)
    : RadioButton(QString(), parent)
{
}

RadioButton::RadioButton(const QString &caption, QWidget *parent)
    : QRadioButton(caption, parent)
    , FocusEvents(this)
{
    setFont(defaultFont());
    connect(this, &QAbstractButton::toggled, this, &RadioButton::toggledTo);
}

RadioButton::~RadioButton() = default;

void RadioButton::SetChecked(bool checked)
{
    causeEvents([&] { QRadioButton::setChecked(checked); });
}

void RadioButton::toggledTo(bool checked)
{
    // Only the button that becomes selected runs its click; Qt reports the
    // one losing the selection too.
    if (checked)
        raiseEvent(onClick, this);
}

} // namespace host

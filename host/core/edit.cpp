#include "host/edit.h"

#include "host/colors.h"

#include "host/fonts.h"

namespace host {

Edit::Edit(QWidget *parent)
    : QLineEdit(parent)
    , FocusEvents(this)
{
    setFont(defaultFont());
    // The style's disabled text is light grey on grey: a name box the clerk
    // must read would be lost.
    QPalette colours = palette();
    colours.setColor(QPalette::Disabled, QPalette::Text, clDisabledText);
    setPalette(colours);
    connect(this, &QLineEdit::textChanged, this, [this] { noteChange(); });
}

Edit::~Edit() = default;

QString Edit::Text() const
{
    return QLineEdit::text();
}

void Edit::SetText(const QString &text)
{
    causeEvents([&] { QLineEdit::setText(text); });
}

void Edit::Clear()
{
    causeEvents([&] { QLineEdit::clear(); });
}

void Edit::noteChange()
{
    // Qt also reports rewrites that leave the text as it was (a mask
    // reapplied, the same text set again); the platform's change event did not.
    const QString now = Text();
    if (now == m_lastText)
        return;
    m_lastText = now;
    raiseEvent(onChange, this);
}

void Edit::setColor(const QColor &color)
{
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Base, color);
    setPalette(colours);
}

QColor Edit::color() const
{
    return palette().color(QPalette::Active, QPalette::Base);
}

void Edit::setTextColor(const QColor &color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Active, QPalette::Text, color);
    colours.setColor(QPalette::Inactive, QPalette::Text, color);
    setPalette(colours);
}

} // namespace host

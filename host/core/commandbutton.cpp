#include "host/commandbutton.h"

#include "host/fonts.h"

#include <QPixmap>

namespace host {

CommandButton::CommandButton(QWidget *parent)
    : CommandButton(QString(), parent)
{
}

CommandButton::CommandButton(const QString &caption, QWidget *parent)
    : QToolButton(parent)
{
    QToolButton::setText(caption);
    setFont(makeFont(QStringLiteral("MS Sans Serif"), -10));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QAbstractButton::clicked, this, [this] { raiseEvent(onClick, this); });
}

CommandButton::~CommandButton() = default;

void CommandButton::Click()
{
    if (onClick)
        onClick(this);
}

void CommandButton::setGlyph(const QImage &glyph)
{
    m_glyph = glyph;
    if (glyph.isNull()) {
        setIcon(QIcon());
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        setIcon(QIcon(QPixmap::fromImage(glyph)));
        setIconSize(glyph.size());
        setToolButtonStyle(Caption().isEmpty() ? Qt::ToolButtonIconOnly
                                            : Qt::ToolButtonTextUnderIcon);
    }
}

} // namespace host

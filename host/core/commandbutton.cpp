#include "host/commandbutton.h"

#include "host/fonts.h"

#include <QPixmap>
#include <QShortcut>

namespace host {

CommandButton::CommandButton(QWidget *parent)
    : CommandButton(QString(), parent)
{
}

CommandButton::CommandButton(const QString &caption, QWidget *parent)
    : QToolButton(parent)
{
    SetCaption(caption);
    setFont(makeFont(QStringLiteral("MS Sans Serif"), -10));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QAbstractButton::clicked, this, [this] { raiseEvent(onClick, this); });
}

CommandButton::~CommandButton() = default;

void CommandButton::SetCaption(const QString &caption)
{
    QToolButton::setText(caption);
    setAccessibleName(caption);
    updateTip();
}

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

namespace host {

namespace {

// The work window or dialog the widget belongs to.
QWidget *formOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isWindow() || w->property("qtrForm").toBool())
            return w;
    }
    return widget;
}

} // namespace

void CommandButton::addShortcut(const QKeySequence &key)
{
    // Scoped to the form, not to the frame's window: two work windows in
    // one MDI frame each keep their own keys.
    auto *shortcut = new QShortcut(key, formOf(this));
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // The user's path: QAbstractButton ignores a disabled button and
        // emits clicked, which runs onClick through the dispatcher.
        static_cast<QAbstractButton *>(this)->click();
    });
    m_keys.append(key);
    updateTip();
}

void CommandButton::setShortcutText(const QString &text)
{
    m_keysText = text;
    updateTip();
}

QString CommandButton::shortcutText() const
{
    if (!m_keysText.isEmpty())
        return m_keysText;
    QStringList names;
    for (const QKeySequence &key : m_keys)
        names.append(key.toString(QKeySequence::PortableText));
    return names.join(QStringLiteral(", "));
}

QString CommandButton::shortcutTip() const
{
    const QString keys = shortcutText();
    return keys.isEmpty() ? Caption() : QStringLiteral("%1 (%2)").arg(Caption(), keys);
}

void CommandButton::updateTip()
{
    const QString keys = shortcutText();
    // No tip of its own until a key is named: the caption shows.
    setToolTip(keys.isEmpty() ? QString() : shortcutTip());
    setAccessibleDescription(keys.isEmpty() ? QString()
                                            : QStringLiteral("Tecla: %1").arg(keys));
}

} // namespace host

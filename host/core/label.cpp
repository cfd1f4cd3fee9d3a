/*
 * A text label that can tighten its letter spacing to fit its width. m_font keeps the font from
 * before the tightening, and condense starts from it after each resize, caption change or outside
 * font change, so the effect does not add up.
 */
#include "host/label.h"

#include "host/fonts.h"

#include <QEvent>

namespace host {

Label::Label(QWidget *parent)
    : Label(QString(), parent)
{
}

Label::Label(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    setFont(defaultFont());
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
}

Label::~Label() = default;

void Label::SetCaption(const QString &caption)
{
    QLabel::setText(caption);
    condense();
}

void Label::setCondenseToFit(bool on)
{
    m_condense = on;
    m_font = font();
    condense();
}

void Label::condense()
{
    if (!m_condense || m_condensing)
        return;
    // The setFont calls below come back through changeEvent; the flag keeps a tightened font from
    // being stored in m_font.
    m_condensing = true;
    QFont fitted = m_font;
    // Widest first, stopping at the first spacing that fits. At 85 percent it gives up, and longer
    // text stays too wide.
    for (int spacing = 100; spacing >= 85; --spacing) {
        fitted.setLetterSpacing(QFont::PercentageSpacing, spacing);
        QLabel::setFont(fitted);
        if (sizeHint().width() <= width())
            break;
    }
    m_condensing = false;
}

void Label::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    condense();
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A font set from outside is the new starting point.
    if (event->type() == QEvent::FontChange && m_condense && !m_condensing) {
        m_font = font();
        condense();
    }
}

void Label::setBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void Label::setTextColor(const QColor &color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

} // namespace host

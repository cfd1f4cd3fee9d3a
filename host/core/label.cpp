#include "host/label.h"

#include "host/fonts.h"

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

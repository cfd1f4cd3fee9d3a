/*
 * Paints a picture from the top left corner without fitting it to the widget, and paints nothing
 * while the picture is null.
 */
#include "host/image.h"

#include <QPainter>

namespace host {

Image::Image(QWidget *parent)
    : QWidget(parent)
{
}

Image::~Image() = default;

void Image::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void Image::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

} // namespace host

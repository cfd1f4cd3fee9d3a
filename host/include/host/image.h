#pragma once

#include "host/export.h"

#include <QImage>
#include <QWidget>

namespace host {

// A picture holder placed on a window. The module keeps its images hidden
// and copies their pictures when it draws grid cells; when shown, it paints
// the picture at its top-left corner.
class QTR_HOST_EXPORT Image : public QWidget
{
    Q_OBJECT

public:
    explicit Image(QWidget *parent = nullptr);
    ~Image() override;

    void setPicture(const QImage &picture);
    const QImage &picture() const { return m_picture; }
    // The picture's own size (0 x 0 without one), not the component's.
    int pictureWidth() const { return m_picture.width(); }
    int pictureHeight() const { return m_picture.height(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};

} // namespace host

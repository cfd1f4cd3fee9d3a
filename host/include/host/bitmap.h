#pragma once

#include "host/export.h"

#include <QImage>

namespace host {

class Image;

// A picture to draw from, in the manner of the platform's bitmap: created
// empty, given a copy of a picture, asked for its size. A value: copies
// share the pixels until one of them is given another picture.
class QTR_HOST_EXPORT Bitmap
{
public:
    Bitmap() = default;

    // Takes a copy of `picture`; a null picture leaves the bitmap empty.
    void Assign(const QImage &picture);
    // Takes a copy of the image component's picture (empty when it has none).
    void Assign(const Image &image);

    int Width() const { return m_picture.width(); }   // 0 when empty
    int Height() const { return m_picture.height(); } // 0 when empty
    bool isEmpty() const { return m_picture.isNull(); }
    const QImage &picture() const { return m_picture; }

private:
    QImage m_picture;
};

} // namespace host

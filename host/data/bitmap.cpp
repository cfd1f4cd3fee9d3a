/*
 * Replaces a bitmap's picture with a QImage or with an Image's picture.
 */
#include "host/bitmap.h"

#include "host/image.h"

namespace host {

void Bitmap::Assign(const QImage &picture)
{
    m_picture = picture;
}

void Bitmap::Assign(const Image &image)
{
    m_picture = image.picture();
}

} // namespace host

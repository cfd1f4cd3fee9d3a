/*
 * Walks the named, visible widgets below a root and returns one text line per layout defect, so an
 * empty list means the check passed. The geometric checks compare rectangles in the parent's
 * coordinates. The caption check compares each widget's size with what its font and style need.
 * The contrast functions stand apart: one rates two colours, the other paints a widget and rates
 * the colours it finds. Nothing is kept between calls, and the widgets must already be laid out
 * when a check runs.
 */
#include "host/testing/layoutchecks.h"

#include "host/align.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace host::testing {

namespace {

// An empty object name marks a widget nobody placed by name, and the qt_ prefix marks Qt's own
// inner children; both would only add noise. isVisibleTo asks whether the widget would show if
// root were shown, so a root that is not on screen can be checked too.
bool isComponent(const QWidget *widget, const QWidget *root)
{
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !widget->isWindow()
           && widget->isVisibleTo(root);
}

// findChildren descends through all levels, so nested components are included but root itself is
// not. Each result therefore has a parent widget, which the callers use without a null check.
QList<QWidget *> componentsUnder(QWidget *root)
{
    QList<QWidget *> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (isComponent(widget, root))
            found << widget;
    }
    return found;
}

// The part of `parent` its children may cover without hiding any of it: its
// rectangle less its host::clientInsets (a panel's bevels, a group box's
// frame and caption band). A group box without a caption has no band: its
// frame alone, as wide at the top as at the sides.
QRect clientArea(const QWidget *parent)
{
    // Without the correction below, the caption band would be taken off the top of an untitled
    // group box too, and a child placed high in it would be reported wrongly.
    QMargins insets = clientInsets(parent);
    if (auto *group = qobject_cast<const QGroupBox *>(parent); group && group->title().isEmpty())
        insets.setTop(insets.left());
    return parent->rect().marginsRemoved(insets);
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Both rectangles are in the parent's coordinates, so they compare directly. With an area of 2,2
// 96 x 46, a child at 90,10 of 10 x 10 covers columns 90 to 99 while the area ends at column 97,
// so it is reported.
QStringList componentsOutsideTheirParent(QWidget *root)
{
    QStringList outside;
    for (QWidget *widget : componentsUnder(root)) {
        QWidget *parent = widget->parentWidget();
        const QRect area = clientArea(parent);
        if (!area.contains(widget->geometry()))
            outside << QStringLiteral("%1 (%2) outside %3 (%4)")
                           .arg(widget->objectName(), describe(widget->geometry()),
                                parent->objectName(), describe(area));
    }
    return outside;
}

QStringList overlappingComponents(QWidget *root)
{
    QStringList overlaps;
    const QList<QWidget *> components = componentsUnder(root);
    for (int i = 0; i < components.size(); ++i) {
        for (int j = i + 1; j < components.size(); ++j) {
            QWidget *a = components.at(i);
            QWidget *b = components.at(j);
            // Only siblings share a coordinate system. A child also lies over its own parent by
            // design, which is no overlap to report.
            if (a->parentWidget() != b->parentWidget())
                continue;
            // Touching edges do not count. A widget at x 10, 80 wide, ends at column 89: a
            // neighbour at x 90 gives an empty intersection, one at x 85 gives an overlap 5 wide.
            const QRect common = a->geometry().intersected(b->geometry());
            if (!common.isEmpty())
                overlaps << QStringLiteral("%1 overlaps %2 by %3 x %4")
                                .arg(a->objectName(), b->objectName())
                                .arg(common.width())
                                .arg(common.height());
        }
    }
    return overlaps;
}

namespace {

// Returns an empty string when the need fits, an exact fit included; the caller takes any other
// string as a finding. One direction falling short is enough.
QString clipped(const QWidget *widget, const QString &caption, QSize need)
{
    if (need.width() <= widget->width() && need.height() <= widget->height())
        return QString();
    return QStringLiteral("%1 \"%2\" needs %3 x %4 in %5 x %6")
        .arg(widget->objectName(), caption)
        .arg(need.width())
        .arg(need.height())
        .arg(widget->width())
        .arg(widget->height());
}

// Undoes the sRGB curve of each channel, then weights the channels by how bright they look. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor &colour)
{
    auto channel = [](double c) {
        c /= 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green())
           + 0.0722 * channel(colour.blue());
}

} // namespace

// The order of the branches matters: the button branch accepts only radio buttons and check boxes,
// so a tool button fails its condition and goes on to the last branch. A widget that matches no
// branch leaves the line empty and is not reported.
QStringList clippedCaptions(QWidget *root)
{
    QStringList found;
    for (QWidget *widget : componentsUnder(root)) {
        QString line;
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty()) {
            line = clipped(label, label->text(), label->sizeHint());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget);
                   button && (qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget))) {
            // Across: the size hint (indicator, spacing, text). Down: the
            // taller of the indicator and the text; the hint's extra rows are
            // the focus frame's, which may overlap the box's edge.
            const QFontMetrics metrics(button->font());
            const bool radio = qobject_cast<QRadioButton *>(widget) != nullptr;
            const int indicator = button->style()->pixelMetric(
                radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, nullptr,
                button);
            line = clipped(button, button->text(),
                           QSize(button->sizeHint().width(), std::max(indicator, metrics.height())));
        } else if (auto *group = qobject_cast<QGroupBox *>(widget); group && !group->title().isEmpty()) {
            // The title starts 8 pixels in and leaves the frame's corner free.
            const QFontMetrics metrics(group->font());
            // Eight pixels are kept free at both ends: a title 50 pixels wide needs a box at least
            // 66 wide.
            line = clipped(group, group->title(),
                           QSize(metrics.horizontalAdvance(group->title()) + 2 * 8,
                                 metrics.height()));
        } else if (auto *tool = qobject_cast<QToolButton *>(widget);
                   tool && !tool->text().isEmpty()
                   && tool->toolButtonStyle() != Qt::ToolButtonIconOnly) {
            // With the text under the icon the heights add up: a 16-pixel font below a 24-pixel
            // icon needs 16 + 24 + 2 = 42 rows. In the other styles only the text's height counts.
            const QFontMetrics metrics(tool->font());
            const bool under = tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
            // A flat button's frame and text margins take 3 pixels a side.
            line = clipped(tool, tool->text(),
                           QSize(metrics.horizontalAdvance(tool->text()) + 6,
                                 metrics.height() + (under ? tool->iconSize().height() + 2 : 0)));
        }
        if (!line.isEmpty())
            found << line;
    }
    return found;
}

// The brighter colour goes on top, so the order of the arguments does not matter. The 0.05 keeps
// black from dividing by zero and bounds the result: 1 for equal colours, 1.05 / 0.05 = 21 for
// black on white.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Takes the darkest pixel as the text and the most frequent colour as the background, so it suits
// only dark text on a lighter, mostly plain ground. With light text on dark, both picks would be
// the ground and the ratio 1.
double paintedTextContrast(QWidget *widget)
{
    const QImage picture = widget->grab().toImage();
    QHash<QRgb, int> counts;
    QRgb darkest = qRgb(255, 255, 255);
    // Inside the frame: the 3-pixel border is the style's, not the text's.
    for (int y = 3; y < picture.height() - 3; ++y) {
        for (int x = 3; x < picture.width() - 3; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            ++counts[pixel];
            if (luminance(QColor(pixel)) < luminance(QColor(darkest)))
                darkest = pixel;
        }
    }
    // Starting from the darkest colour covers a picture of 6 pixels or fewer in either direction:
    // no pixel is counted, both colours stay white and the ratio is 1.
    QRgb background = darkest;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    return contrastRatio(QColor(darkest), QColor(background));
}

} // namespace host::testing

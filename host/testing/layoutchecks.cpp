#include "host/testing/layoutchecks.h"

#include "host/align.h"

#include <QGroupBox>
#include <QWidget>

namespace host::testing {

namespace {

bool isComponent(const QWidget *widget, const QWidget *root)
{
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !widget->isWindow()
           && widget->isVisibleTo(root);
}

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
            if (a->parentWidget() != b->parentWidget())
                continue;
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

} // namespace host::testing

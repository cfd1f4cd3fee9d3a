/*
 * Docks child widgets to the edges of their parent and gives what is left to client-aligned
 * children. setAlign and setClientInsets store their settings in one shared Aligner, put the
 * widgets under its event filter and lay the parent out at once. From then on resize, show, hide
 * and reparent events lead back to Aligner::layout, which works out the geometry from the
 * children's current sizes. Settings are keyed by widget address and last until the widget is
 * destroyed.
 */
#include "host/align.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace host {

namespace {

// Watches aligned children and their parents and lays the children out when
// sizes or visibility change.
class Aligner : public QObject
{
public:
    static Aligner &instance()
    {
        // Never deleted, so a widget destroyed late in shutdown can still reach forget().
        static Aligner *aligner = new Aligner;
        return *aligner;
    }

    QHash<const QWidget *, Align> aligns;
    QHash<const QWidget *, QMargins> insets;
    QSet<const QWidget *> watched;
    QSet<const QWidget *> layingOut;

    void watch(QWidget *widget)
    {
        if (!widget || watched.contains(widget))
            return;
        watched.insert(widget);
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this, widget] { forget(widget); });
    }

    // When destroyed arrives the pointer serves only as a key. An entry left behind would hand its
    // settings to a later widget created at the same address.
    void forget(const QWidget *widget)
    {
        watched.remove(widget);
        aligns.remove(widget);
        insets.remove(widget);
        layingOut.remove(widget);
    }

    void layout(QWidget *parent);

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(object);
        switch (event->type()) {
        case QEvent::Resize:
            layout(widget);
            if (aligns.value(widget, Align::None) != Align::None)
                layout(widget->parentWidget());
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            if (aligns.value(widget, Align::None) != Align::None)
                layout(widget->parentWidget());
            break;
        case QEvent::ParentChange:
            if (aligns.value(widget, Align::None) != Align::None) {
                // The event comes after the move, so parentWidget() is already the new parent;
                // unwatched, its resizes would go unnoticed.
                watch(widget->parentWidget());
                layout(widget->parentWidget());
            }
            break;
        default:
            break;
        }
        return false;
    }
};

void Aligner::layout(QWidget *parent)
{
    // setGeometry below can send Resize to a child straight away, and eventFilter then asks for
    // this same parent again; the entry in layingOut ends that recursion.
    if (!parent || layingOut.contains(parent))
        return;
    QList<QWidget *> top, bottom, left, right, client;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        // isVisibleTo does not ask whether the parent itself is shown, so a window can be laid out
        // before it appears.
        if (!child || child->isWindow() || !child->isVisibleTo(parent))
            continue;
        switch (aligns.value(child, Align::None)) {
        case Align::Top: top.append(child); break;
        case Align::Bottom: bottom.append(child); break;
        case Align::Left: left.append(child); break;
        case Align::Right: right.append(child); break;
        case Align::Client: client.append(child); break;
        case Align::None: break;
        }
    }
    if (top.isEmpty() && bottom.isEmpty() && left.isEmpty() && right.isEmpty() && client.isEmpty())
        return;

    layingOut.insert(parent);
    // If a resize handler destroys the parent, forget() has already removed its entry.
    QPointer<QWidget> guard = parent;
    // Stable sorts keep creation order for equal positions, as the platform did.
    std::stable_sort(top.begin(), top.end(),
                     [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    std::stable_sort(bottom.begin(), bottom.end(), [](QWidget *a, QWidget *b) {
        return a->y() + a->height() > b->y() + b->height();
    });
    std::stable_sort(left.begin(), left.end(),
                     [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    std::stable_sort(right.begin(), right.end(), [](QWidget *a, QWidget *b) {
        return a->x() + a->width() > b->x() + b->width();
    });

    QRect area = parent->rect().marginsRemoved(insets.value(parent));
    int x = area.left();
    int y = area.top();
    int w = qMax(0, area.width());
    int h = qMax(0, area.height());
    // Each band takes its strip from the rest. In an area 200 by 100 with a top of 30, a bottom of
    // 20 and a left of 50, the top gets (0, 0, 200, 30), the bottom (0, 80, 200, 20), the left (0,
    // 30, 50, 50) and the client (50, 30, 150, 50).
    for (QWidget *child : std::as_const(top)) {
        const int height = qMin(child->height(), h);
        child->setGeometry(x, y, w, height);
        y += height;
        h -= height;
    }
    for (QWidget *child : std::as_const(bottom)) {
        const int height = qMin(child->height(), h);
        child->setGeometry(x, y + h - height, w, height);
        h -= height;
    }
    for (QWidget *child : std::as_const(left)) {
        const int width = qMin(child->width(), w);
        child->setGeometry(x, y, width, h);
        x += width;
        w -= width;
    }
    for (QWidget *child : std::as_const(right)) {
        const int width = qMin(child->width(), w);
        child->setGeometry(x + w - width, y, width, h);
        w -= width;
    }
    for (QWidget *child : std::as_const(client))
        child->setGeometry(x, y, w, h);
    if (guard)
        layingOut.remove(parent);
}

} // namespace

// The alignment must be stored before layout() reads it. A child without a parent is laid out once
// ParentChange brings one.
void setAlign(QWidget *child, Align align)
{
    if (!child)
        return;
    Aligner &aligner = Aligner::instance();
    aligner.aligns.insert(child, align);
    aligner.watch(child);
    aligner.watch(child->parentWidget());
    aligner.layout(child->parentWidget());
}

Align alignOf(const QWidget *child)
{
    return Aligner::instance().aligns.value(child, Align::None);
}

void setClientInsets(QWidget *parent, const QMargins &insets)
{
    if (!parent)
        return;
    Aligner &aligner = Aligner::instance();
    aligner.insets.insert(parent, insets);
    aligner.watch(parent);
    aligner.layout(parent);
}

QMargins clientInsets(const QWidget *parent)
{
    return Aligner::instance().insets.value(parent);
}

// For changes no watched event reports, such as a moved child whose position decides the sort
// order.
void realign(QWidget *parent)
{
    Aligner::instance().layout(parent);
}

} // namespace host

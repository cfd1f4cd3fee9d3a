#pragma once

#include "host/align.h"
#include "host/export.h"
#include "host/focusevents.h"

#include <QGroupBox>

namespace host {

// A framed group with a caption, with enter/exit events for the focus moving
// into or out of it as a whole (see FocusEvents). Aligned children share its
// inside: 2 pixels in from the frame at the sides and bottom, 15 from the top
// (below the caption). QGroupBox's title() and setTitle() are deleted here
// (one name per operation, as host::Edit).
class QTR_HOST_EXPORT GroupBox : public QGroupBox, public FocusEvents
{
    Q_OBJECT

public:
    explicit GroupBox(QWidget *parent = nullptr);
    GroupBox(const QString &caption, QWidget *parent = nullptr);
    ~GroupBox() override;

    void SetCaption(const QString &caption) { QGroupBox::setTitle(caption); }
    QString Caption() const { return QGroupBox::title(); }

    void setAlign(Align align) { host::setAlign(this, align); }
    Align align() const { return alignOf(this); }

    QString title() const = delete;
    void setTitle(const QString &) = delete;
};

} // namespace host

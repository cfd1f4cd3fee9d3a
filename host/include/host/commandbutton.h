#pragma once

#include "host/events.h"
#include "host/export.h"

#include <QImage>
#include <QToolButton>

namespace host {

// A flat command button with a caption and an optional glyph. It never
// takes the keyboard focus, so clicking it fires no exit event of the field
// being edited. A click by the user runs onClick through the dispatcher;
// Click() runs it for module code (its failure travels to the caller). A
// disabled button ignores the user; Click() runs onClick whatever the state,
// as calling the handler would.
class QTR_HOST_EXPORT CommandButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CommandButton(QWidget *parent = nullptr);
    CommandButton(const QString &caption, QWidget *parent = nullptr);
    ~CommandButton() override;

    NotifyEvent onClick;

    void Click();
    bool Enabled() const { return isEnabled(); }
    void setCaption(const QString &caption) { setText(caption); }
    QString Caption() const { return text(); }
    void setGlyph(const QImage &glyph);
    QImage glyph() const { return m_glyph; }

private:
    QImage m_glyph;
};

} // namespace host

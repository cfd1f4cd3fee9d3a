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
//
// One name per operation, as host::Edit: QAbstractButton's and QWidget's
// twins of the capitalised operations are deleted here (click() would show
// a handler's failure in a box instead of letting it reach the caller).
class QTR_HOST_EXPORT CommandButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CommandButton(QWidget *parent = nullptr);
    CommandButton(const QString &caption, QWidget *parent = nullptr);
    ~CommandButton() override;

    NotifyEvent onClick;

    void Click();
    bool Enabled() const { return QToolButton::isEnabled(); }
    void SetEnabled(bool enabled) { QToolButton::setEnabled(enabled); }
    void SetCaption(const QString &caption) { QToolButton::setText(caption); }
    QString Caption() const { return QToolButton::text(); }
    void setGlyph(const QImage &glyph);
    QImage glyph() const { return m_glyph; }

    void click() = delete;
    void animateClick() = delete;
    bool isEnabled() const = delete;
    void setEnabled(bool) = delete;
    void setDisabled(bool) = delete;
    QString text() const = delete;
    void setText(const QString &) = delete;

private:
    QImage m_glyph;
};

} // namespace host

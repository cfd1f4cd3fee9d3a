#pragma once

#include "host/events.h"
#include "host/export.h"
#include "host/focusevents.h"

#include <QRadioButton>

namespace host {

// A radio button whose onClick runs whenever it becomes the selected button
// of its group (the radio buttons with the same parent): a click, an arrow
// key, or code calling SetChecked(true). It does not run when the button is
// already selected, nor for the button that loses the selection. When code
// selects it, onClick runs before SetChecked returns and its failure travels
// to the caller; when the user does, it runs through the dispatcher.
//
// One name per operation, as host::Edit: QAbstractButton's and QWidget's
// twins of the capitalised operations, and the other ways of selecting the
// button by code, are deleted here.
class QTR_HOST_EXPORT RadioButton : public QRadioButton, public FocusEvents
{
    Q_OBJECT

public:
    explicit RadioButton(QWidget *parent = nullptr);
    RadioButton(const QString &caption, QWidget *parent = nullptr);
    ~RadioButton() override;

    NotifyEvent onClick;

    bool Checked() const { return QRadioButton::isChecked(); }
    void SetChecked(bool checked);
    void SetFocus() { setFocusFromCode(this); }

    void SetCaption(const QString &caption) { QRadioButton::setText(caption); }
    QString Caption() const { return QRadioButton::text(); }

    bool isChecked() const = delete;
    void setChecked(bool) = delete;
    void toggle() = delete;
    void click() = delete;
    void animateClick() = delete;
    void setFocus() = delete;
    void setFocus(Qt::FocusReason) = delete;
    QString text() const = delete;
    void setText(const QString &) = delete;

private:
    void toggledTo(bool checked);
};

} // namespace host

#pragma once

#include "host/events.h"
#include "host/export.h"
#include "host/focusevents.h"

#include <QRadioButton>

namespace host {

// A radio button whose onClick runs whenever it becomes the selected button
// of its group (the radio buttons with the same parent): a click, an arrow
// key, or code calling setChecked(true). It does not run when the button is
// already selected, nor for the button that loses the selection. When code
// selects it, onClick runs before setChecked returns and its failure travels
// to the caller; when the user does, it runs through the dispatcher.
class QTR_HOST_EXPORT RadioButton : public QRadioButton, public FocusEvents
{
    Q_OBJECT

public:
    explicit RadioButton(QWidget *parent = nullptr);
    RadioButton(const QString &caption, QWidget *parent = nullptr);
    ~RadioButton() override;

    NotifyEvent onClick;

    // Hides QAbstractButton's own so that onClick's failure travels.
    void setChecked(bool checked);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    void SetFocus() { setFocusFromCode(this); }

    void setCaption(const QString &caption) { setText(caption); }
    QString Caption() const { return text(); }

private:
    void toggledTo(bool checked);
};

} // namespace host

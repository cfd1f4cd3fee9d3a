#pragma once

#include "host/events.h"
#include "host/export.h"
#include "host/focusevents.h"

#include <QColor>
#include <QLineEdit>

namespace host {

// A one-line edit with the platform's change, enter and exit events.
//
// onChange runs after every change of the text that leaves it different from
// what the edit held: typing, pasting, a date picked from a calendar, and
// text written by code. When module code writes the text (SetText, Clear,
// and the mask and length settings of MaskEdit), onChange runs before the
// call returns and its failure travels to the caller; when the user types,
// it runs through the dispatcher.
//
// One name per operation. The capitalised operations (Text, SetText, Clear,
// SetFocus) are the only ones for reading and writing the text and for
// moving the focus through a host::Edit: QLineEdit's and QWidget's twins are
// deleted below, so `edit->setText(...)` or `edit->setFocus()` does not
// compile instead of silently showing a handler's failure in a box. Qt's own
// code, which holds the edit as a QLineEdit or QWidget, keeps them; a write
// made that way is taken as the user's (its events go through the
// dispatcher), so module code never goes through the base.
//
// setColor() sets the background in every state, disabled included (a
// display-only box is disabled and coloured clBtnFace).
class QTR_HOST_EXPORT Edit : public QLineEdit, public FocusEvents
{
    Q_OBJECT

public:
    explicit Edit(QWidget *parent = nullptr);
    ~Edit() override;

    NotifyEvent onChange;

    // The text as the module stores and compares it (a date editor gives
    // its own form, see DateEditor).
    virtual QString Text() const;
    // Writes the text; onChange runs now when the text changes, and its
    // failure is rethrown here after the text has been written.
    virtual void SetText(const QString &text);
    void Clear();
    // Focus by module code: the exit/enter events it causes run now and
    // their failure travels to the caller.
    void SetFocus() { setFocusFromCode(this); }

    void setColor(const QColor &color);
    QColor color() const;
    void setTextColor(const QColor &color);

    // Qt's twins of the operations above, and the other ways of writing the
    // text by code, whose events would not reach the caller.
    QString text() const = delete;
    void setText(const QString &) = delete;
    void clear() = delete;
    void setFocus() = delete;
    void setFocus(Qt::FocusReason) = delete;
    void insert(const QString &) = delete;
    void backspace() = delete;
    void del() = delete;
    void cut() = delete;
    void paste() = delete;
    void undo() = delete;
    void redo() = delete;
    void setInputMask(const QString &) = delete; // MaskEdit::SetEditMask
    QString inputMask() const = delete;          // MaskEdit::EditMask
    void setMaxLength(int) = delete;             // MaskEdit::SetMaxLength
    int maxLength() const = delete;              // MaskEdit::MaxLength

private:
    void noteChange();
    QString m_lastText;
};

} // namespace host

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
// text written by code. When module code writes the text (setText, clear),
// onChange runs before the call returns and its failure travels to the
// caller; when the user types, it runs through the dispatcher.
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

    // These hide QLineEdit's own so that onChange's failure travels.
    void setText(const QString &text);
    void clear();

    QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }
    void Clear() { clear(); }
    // Focus by module code: the exit/enter events it causes run now and
    // their failure travels to the caller.
    void SetFocus() { setFocusFromCode(this); }

    void setColor(const QColor &color);
    QColor color() const;
    void setTextColor(const QColor &color);

protected:
    // The text onChange compares with; subclasses that present the text
    // differently (a date editor) override it.
    virtual QString changeKey() const;

private:
    void noteChange();
    QString m_lastKey;
};

} // namespace host

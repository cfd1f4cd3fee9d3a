#pragma once

#include "host/events.h"
#include "host/export.h"

#include <QImage>
#include <QKeySequence>
#include <QList>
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
    // The caption is also what assistive tools read as the command's name.
    void SetCaption(const QString &caption);
    QString Caption() const { return QToolButton::text(); }
    void setGlyph(const QImage &glyph);
    QImage glyph() const { return m_glyph; }

    // A key that clicks the button as the user's click does (through the
    // dispatcher; nothing while disabled, also while hidden) whenever the
    // keyboard focus is inside the button's form (its work window or
    // dialog). Call it once the button has its parent.
    void addShortcut(const QKeySequence &key);
    QList<QKeySequence> shortcuts() const { return m_keys; }
    // How the tooltip names the keys; by default the keys themselves
    // ("F10"). A key the form handles itself (Esc in a dialog) is named here
    // without a shortcut of its own.
    void setShortcutText(const QString &text);
    QString shortcutText() const;
    // "Confirma (F10)": the caption and the keys, as the tooltip shows them;
    // the caption alone when no key is named.
    QString shortcutTip() const;

    void click() = delete;
    void animateClick() = delete;
    bool isEnabled() const = delete;
    void setEnabled(bool) = delete;
    void setDisabled(bool) = delete;
    QString text() const = delete;
    void setText(const QString &) = delete;

private:
    void updateTip();

    QImage m_glyph;
    QList<QKeySequence> m_keys;
    QString m_keysText;
};

} // namespace host

#pragma once

#include "host/edit.h"
#include "host/export.h"

namespace host {

// An edit with an edit mask, in QLineEdit's input-mask notation ("99/99/9999"
// for a date, "" for none), and a most-characters limit. Events and names as
// host::Edit: QLineEdit's setInputMask and setMaxLength are not reachable
// through it.
class QTR_HOST_EXPORT MaskEdit : public Edit
{
    Q_OBJECT

public:
    explicit MaskEdit(QWidget *parent = nullptr);
    ~MaskEdit() override;

    // Setting a mask reformats the current text through it, and a shorter
    // limit cuts it; onChange runs when that changes the text, and its
    // failure travels to the caller.
    void SetEditMask(const QString &mask);
    QString EditMask() const { return QLineEdit::inputMask(); }
    void SetMaxLength(int length);
    int MaxLength() const { return QLineEdit::maxLength(); }
};

} // namespace host

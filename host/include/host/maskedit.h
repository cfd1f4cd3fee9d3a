#pragma once

#include "host/edit.h"
#include "host/export.h"

namespace host {

// An edit with an edit mask, in QLineEdit's input-mask notation ("99/99/9999"
// for a date, "" for none), and a most-characters limit (setMaxLength).
// Events as host::Edit.
class QTR_HOST_EXPORT MaskEdit : public Edit
{
    Q_OBJECT

public:
    explicit MaskEdit(QWidget *parent = nullptr);
    ~MaskEdit() override;

    // Setting a mask reformats the current text through it; onChange runs
    // when that changes the text, and its failure travels to the caller.
    void setEditMask(const QString &mask);
    QString EditMask() const { return inputMask(); }
    void setMaxLength(int length) { QLineEdit::setMaxLength(length); }
    int MaxLength() const { return maxLength(); }
};

} // namespace host

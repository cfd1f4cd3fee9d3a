#include "host/maskedit.h"

namespace host {

MaskEdit::MaskEdit(QWidget *parent)
    : Edit(parent)
{
}

MaskEdit::~MaskEdit() = default;

void MaskEdit::setEditMask(const QString &mask)
{
    causeEvents([&] { setInputMask(mask); });
}

} // namespace host

/*
 * Routes mask and length changes through causeEvents, because QLineEdit may alter the text it
 * holds in both cases.
 */
#include "host/maskedit.h"

namespace host {

MaskEdit::MaskEdit(QWidget *parent)
    : Edit(parent)
{
}

MaskEdit::~MaskEdit() = default;

void MaskEdit::SetEditMask(const QString &mask)
{
    causeEvents([&] { QLineEdit::setInputMask(mask); });
}

void MaskEdit::SetMaxLength(int length)
{
    causeEvents([&] { QLineEdit::setMaxLength(length); });
}

} // namespace host

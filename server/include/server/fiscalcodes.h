#pragma once

#include <QString>
#include <QStringView>

namespace server {

// A CNPJ as its 14 digits: punctuation of the usual form
// ("12.345.678/0001-95") dropped; empty when what is left is not 14 digits
// whose last two are its check digits. (The modulo-11 rule itself, and the
// access key's check, are records/checkdigits.h, shared with the client.)
QString normalizedCnpj(QStringView text);

} // namespace server

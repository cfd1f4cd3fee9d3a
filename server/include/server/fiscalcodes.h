#pragma once

#include <QString>
#include <QStringView>

namespace server {

// The check digit of the modulo-11 rule the CNPJ and the NF-e access key
// share: the digits weighed 2, 3, ... 9, 2, 3 ... from the right, the sum's
// remainder by 11 taken from 11, and 0 where that gives 10 or 11. `digits`
// holds only the digits 0-9.
int modulo11Digit(QStringView digits);

// A CNPJ as its 14 digits: punctuation of the usual form
// ("12.345.678/0001-95") dropped; empty when what is left is not 14 digits
// whose last two are its check digits.
QString normalizedCnpj(QStringView text);

// A 44-digit NF-e access key whose last digit is its check digit.
bool isValidAccessKey(QStringView key);

} // namespace server

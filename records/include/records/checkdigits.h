#pragma once

#include "records/export.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace records {

// Check digits of the codes printed on goods and on invoices, the same rule
// on the server (which stores and imports them) and the client (which reads
// them from a scanner). Every function takes the code as typed: only the
// digits 0-9 count as digits, nothing is trimmed or dropped.

// --- GTIN (EAN-8, UPC-A, EAN-13, GTIN-14) ---------------------------------

// The modulo-10 check digit of a GTIN whose check digit is still to come:
// the digits weighed 3, 1, 3, ... from the right, the digit what brings the
// sum to a multiple of 10. -1 when `digits` is empty or holds a non-digit.
QTR_RECORDS_EXPORT int gtinCheckDigit(QStringView digits);

// A GTIN-8, -12, -13 or -14: that many digits, the last its check digit, and
// not all zeros (no code is issued as zeros; a blank label reads so).
QTR_RECORDS_EXPORT bool isValidGtin(QStringView code);

// The 14-digit form of a valid GTIN, zeros in front: the form in which an
// EAN-13 and the UPC-A or GTIN-14 that carry the same number compare equal
// (leading zeros weigh nothing, so the check digit stays valid). Empty when
// `code` is not a valid GTIN.
QTR_RECORDS_EXPORT QString normalizedGtin(QStringView code);

// --- modulo 11 (CNPJ, NF-e access key) ------------------------------------

// The check digit of the modulo-11 rule the CNPJ and the NF-e access key
// share: the digits weighed 2, 3, ... 9, 2, 3 ... from the right, the sum's
// remainder by 11 taken from 11, and 0 where that gives 10 or 11 (a
// remainder of 0 or 1). -1 when `digits` is empty or holds a non-digit.
QTR_RECORDS_EXPORT int modulo11Digit(QStringView digits);

// --- NF-e access key --------------------------------------------------------

// The 44 digits that identify an electronic invoice, printed as a bar code
// on its paper copy: fixed fields, the last the modulo-11 check digit of the
// 43 before it. Each field is kept as its digits; series and number also as
// integers, since invoices carry them without the key's leading zeros.
struct AccessKey
{
    static constexpr qsizetype Length = 44;

    QString stateCode;  // cUF, 2: the issuer's state (IBGE code)
    QString yearMonth;  // AAMM, 4: year and month of issue
    QString cnpj;       // 14: the issuer
    QString model;      // 2: 55 an NF-e, 65 an NFC-e
    QString seriesText; // 3, zeros in front
    QString numberText; // nNF, 9, zeros in front
    QString emission;   // tpEmis, 1: 1 normal, others contingency
    QString randomCode; // cNF, 8: the issuer's own
    int checkDigit = 0; // cDV
    int series = 0;     // 0 .. 999
    int number = 0;     // 0 .. 999999999
};

// The check digit of a key's first 43 digits; -1 unless `first43` is
// exactly 43 digits.
QTR_RECORDS_EXPORT int accessKeyCheckDigit(QStringView first43);

// 44 digits whose last is the check digit of the rest.
QTR_RECORDS_EXPORT bool isValidAccessKey(QStringView key);

// The fields of a valid key; nothing when the key is not valid. Only the
// check digit is checked: a state, month or model no issuer would use is
// still read as printed (the key is the issuer's, not ours to judge).
QTR_RECORDS_EXPORT std::optional<AccessKey> parseAccessKey(QStringView key);

// A key made of its fields with its check digit appended, for data that has
// to carry a key (demo and test invoices): `series` 0 .. 999, `number`
// 0 .. 999999999 and `randomCode` 0 .. 99999999 are written with zeros in
// front; `stateCode`, `yearMonth`, `cnpj` and `model` must already be 2, 4,
// 14 and 2 digits and `emission` 1 .. 9. Empty when any of that fails.
QTR_RECORDS_EXPORT QString makeAccessKey(QStringView stateCode, QStringView yearMonth, QStringView cnpj,
                                         QStringView model, int series, int number, int emission, int randomCode);

} // namespace records

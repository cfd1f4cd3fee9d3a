#pragma once

#include <QString>
#include <QVariant>

namespace server {

// qtr-call's forms of ListaEntradas' and NotaRecebimento's answers: aligned
// text, quantities and values in the grids' display formats ("#,##0.000",
// "#,##0.00", the current locale's separators), times as the server keeps
// them (UTC). An answer of another shape gives nothing and *error.
QString entriesTable(const QVariant &answer, QString *error);
QString notesText(const QVariant &answer, QString *error);

} // namespace server

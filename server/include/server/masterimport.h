#pragma once

#include "server/csvreader.h"
#include "server/database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace server {

// The company's master data from CSV files, one kind per file, its columns
// named by a header line (docs/server.md, "Importing master data"):
//   branches         FILIAL        CDFILIAL;NMFILIAL;NRCNPJ
//   operation-types  TIPOOPERAC    CDTIPOOPER;NMTIPOOPER;IDENTRSAIDOP;IDORIGDESTOP
//   products         PRODUTO       CDPRODUTO;CDARVPROD;NMPRODUTO
//   series           SERIEENTRADA  CDFILIAL;CDSERIE
//   profiles         PERFANALPROD  CDPRODUTO;CDPERFANAL;NRVERSAO;IDCONTVERS;DTINIVIGE;DTFIMVIGE
// A file is written whole or not at all: every bad line is reported and
// none is written. A row whose key exists is updated where it differs and
// left alone where it does not, so importing the same file twice changes
// nothing.
enum class MasterKind { Branches, OperationTypes, Products, Series, Profiles };

QStringList masterKindNames();
bool masterKindFromName(const QString &name, MasterKind *kind);
// The header line a file of the kind starts with.
QString masterHeader(MasterKind kind);

struct MasterImportResult
{
    QList<CsvProblem> problems;  // the file's; none written when any
    int inserted = 0;
    int updated = 0;
    int unchanged = 0;
};

// False with *error when the database fails (nothing written then either);
// true otherwise, with the file's problems, if any, in result->problems.
bool importMaster(DbConnection &connection, MasterKind kind, const QByteArray &bytes, MasterImportResult *result,
                  QString *error);

} // namespace server

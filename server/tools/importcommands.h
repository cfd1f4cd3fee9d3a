#pragma once

#include "server/tools/operatorcommands.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace server {

// qtr-server's commands that bring the company's files in:
//   import KIND FILE...   master data from CSV (server/masterimport.h), each
//                         file whole or not at all
//   import-nfe FILE|FOLDER...
//                         transfer invoices from NF-e XML files (a folder:
//                         its *.xml files), each whole or not at all,
//                         cancellation events lying beside them heeded
//   import-barcodes FILE...
//                         bar codes of products from CSV
//                         (server/barcodeimport.h), each file whole or not
//                         at all
struct ImportCommand
{
    QString name;
    QStringList arguments;            // after the command's name
    QMap<QString, QString> settings;  // the effective settings' values (nfe/...)
};

bool isImportCommand(const QString &name);
// Prints what each file gave, or why it was refused; returns the exit
// status: 0 when every file went in.
int runImportCommand(const ImportCommand &command, const OpenDatabase &open);

} // namespace server

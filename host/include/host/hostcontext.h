#pragma once

#include "host/export.h"
#include "host/serverchoice.h"

#include <QHash>
#include <QString>

namespace host {

// What the host client supplies to modules: set by the client from its
// command line and settings, read by the module at the moment of each use,
// so a change takes effect at the next use.
struct QTR_HOST_EXPORT HostValues
{
    QString processingBranch;          // branch the client works for
    QString currentOperator;           // logged-in operator
    QString operatorSecret;            // for the server login; never shown or logged
    // The session ticket the host's own login got from the server: when set,
    // the server links present it instead of the secret (a ticket check, no
    // key derivation). Memory only; never shown, logged or written.
    QString sessionTicket;
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 0;
    // Every application server the client may use (see ServerChoice);
    // empty: only serverHost and serverPort.
    QList<ServerAddress> servers;
    bool serverTls = false;
    QString serverCaFile;
    int connectTimeoutMs = 10000;
    int callTimeoutMs = 60000;
    QHash<int, QString> productCodeMasks; // kind -> edit mask (QLineEdit notation)
    QString databaseConnection = QStringLiteral("qtr-host"); // QSqlDatabase connection name
    // The host's lookups asked of the application server (a clerk's machine
    // holding no database credentials) instead of the shared connection.
    bool lookupsThroughServer = false;
    // A confirmation of more invoices than this, or worth more (hundredths),
    // asks first; 0 never asks. The client sets them from its settings.
    int confirmAskAboveInvoices = 0;
    qint64 confirmAskAboveCents = 0;
    // After a confirmation, ask the server for the receiving entries and
    // what it knows of the refusals (DetalheEntrada); the client sets it.
    bool confirmServerDetails = false;
    // A keyboard-wedge scanner: whether the receipt window tells its bursts
    // from typing wherever the focus is (off: scans only in the scan field),
    // the longest pause inside a burst (milliseconds), and whether a count
    // by scanner hides the quantities sent until it is closed.
    bool scannerWedge = false;
    int scannerGapMs = 30;
    bool scannerBlindCount = false;
};

QTR_HOST_EXPORT HostValues &hostValues();

QTR_HOST_EXPORT QString ProcessingBranch();
QTR_HOST_EXPORT QString CurrentOperator();
QTR_HOST_EXPORT QString ServerHost();
QTR_HOST_EXPORT int ServerPort();
// Edit mask for product tree codes of `kind`; empty when the host has none.
QTR_HOST_EXPORT QString ProductCodeMask(int kind);

} // namespace host

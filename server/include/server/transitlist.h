#pragma once

#include "server/database.h"

#include "protocol/server.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

namespace server {

// What left one branch and has not arrived at another: every transfer
// invoice not yet received (IDRECEBIDA other than 'S') whose sending or
// receiving branch the operator may work on, with its age in whole days
// since its exit date, and totals per pair of branches and per age band.
// Values in exact hundredths (server/decimal.h).
struct TransitInvoice
{
    QString sending, receiving, entry, number, series;
    QDate exit;
    int ageDays = 0;
    qint64 value = 0;   // hundredths
    int items = 0;
};

struct TransitTotal
{
    QString sending, receiving;  // a pair's; empty for a band and the whole
    QString band;                // a band's name; empty for a pair and the whole
    int invoices = 0;
    qint64 value = 0;
    qint64 items = 0;
};

struct TransitList
{
    QDate today;
    QList<TransitInvoice> invoices;  // by sending, receiving, exit date, entry number
    QList<TransitTotal> pairs;       // by sending, receiving
    QList<TransitTotal> bands;       // always the four, youngest first
    TransitTotal total;
};

// The age bands: 0 to 2 days, 3 to 7, 8 to 30, over 30 (an exit dated
// after today counts as 0 days).
inline constexpr int TransitBandCount = 4;
int transitBand(int ageDays);
QString transitBandName(int band);

// The list for `operatorName` (a disabled operator sees nothing), narrowed
// to a sending and a receiving branch when given (empty: any).
bool readTransit(DbConnection &connection, const QString &operatorName, const QString &sending,
                 const QString &receiving, QDate today, TransitList *list, QString *error);

// The method getTransito(SENDING, RECEIVING): the answer is
//   [today, invoices, pairs, bands, total]
// today a date; invoices a cdsTransito packet (CDFILIAL, CDFILIRECE,
// NRLANCTONF, NRNOTAFISC, CDSERIE, DTENTRSAID, NRDIAS age in days,
// VRNOTAFISC in reais, QTITENS items) and pairs a cdsTransitoPares packet
// (CDFILIAL, CDFILIRECE, QTNOTAS, VRNOTAFISC, QTITENS): packets, as the
// invoices can be far more than the wire lets an array hold; bands rows
// [name, invoices, value in hundredths, items]; total [invoices, value in
// hundredths, items].
inline constexpr const char *TransitMethodName = "getTransito";
protocol::Reply transitCall(DbConnection &connection, const QString &operatorName, QDate today,
                            const QVariantList &arguments);

QVariantList transitAnswer(const TransitList &list);
// The answer read back (qtr-call); false with *error when it is not one.
bool transitFromAnswer(const QVariant &answer, TransitList *list, QString *error);

} // namespace server

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace server {

// One record of a CSV file and the line it starts on (1 = the first line),
// so that a message can point at it.
struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

struct CsvProblem
{
    int line = 0;
    QString reason;
};

// Reads a whole CSV file: UTF-8 (a leading byte-order mark is dropped),
// records ended by LF or CRLF, fields separated by ';' or ',' (whichever
// the first line holds outside quotes, ';' when it holds both), quoted with
// '"' where a field holds a separator, a quote (doubled) or a line break.
// Blank lines are skipped. A file that is not UTF-8 is refused as a whole,
// at the line of its first bad byte; a record with a stray quote is reported
// and left out, and reading goes on with the next line.
struct CsvFile
{
    QList<CsvRecord> records;
    QList<CsvProblem> problems;
    QChar separator = u';';
};

CsvFile readCsv(const QByteArray &bytes);

} // namespace server

#pragma once

#include "host/export.h"

#include "records/oledate.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

namespace host {

// One positional argument of a remote call: a value (text, number, date,
// packet, or any QVariant the wire carries), or a variable passed by
// reference with byRef(), which receives what the server left in that
// argument once the call has succeeded.
class QTR_HOST_EXPORT CallArg
{
public:
    CallArg(const QVariant &value) : m_value(value) {}
    CallArg(const QString &text) : m_value(text) {}
    CallArg(const char *text) : m_value(QString::fromUtf8(text)) {}
    CallArg(double number) : m_value(number) {}
    CallArg(int number) : m_value(qint64(number)) {}
    CallArg(qint64 number) : m_value(number) {}
    // A date in records' date type (a DateEditor's DateValue()) goes out as
    // the wire's date. Out of line on purpose: made in a module, the date's type
    // information would be the module's own copy, which Qt's type registry
    // keeps after the module is unloaded, and no date could be sent once it
    // is loaded again.
    CallArg(records::OleDate date);
    CallArg(const QByteArray &packet) : m_value(packet) {}
    CallArg(bool) = delete; // the wire has no booleans

    const QVariant &value() const { return m_value; }
    bool isByRef() const { return bool(m_store); }

    // Why `returned` cannot be written back into the variable; empty when it
    // can (always empty for a value argument).
    QString writeBackProblem(const QVariant &returned) const;
    // Writes `returned` into the variable; does nothing for a value argument.
    // Call writeBackProblem first: a value that does not fit is not written.
    void writeBack(const QVariant &returned) const;

private:
    friend QTR_HOST_EXPORT CallArg byRef(QString &variable);
    friend QTR_HOST_EXPORT CallArg byRef(double &variable);
    friend QTR_HOST_EXPORT CallArg byRef(QVariant &variable);
    CallArg(const QVariant &value, std::function<QString(const QVariant &)> check,
            std::function<void(const QVariant &)> store);

    QVariant m_value;
    std::function<QString(const QVariant &)> m_check;
    std::function<void(const QVariant &)> m_store;
};

// By-reference arguments. The variable must outlive the call. It is sent as
// it stands and, after a successful call, receives the server's value:
// a QString takes a text (null gives the empty text); a double takes a
// number (null gives 0); a QVariant takes anything. When the call fails, or
// a returned value does not fit its variable, no variable is changed.
QTR_HOST_EXPORT CallArg byRef(QString &variable);
QTR_HOST_EXPORT CallArg byRef(double &variable);
QTR_HOST_EXPORT CallArg byRef(QVariant &variable);

} // namespace host

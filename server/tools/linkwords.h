#pragma once

#include <QString>

namespace server {

// qtr-call's report of a connection or a call that failed, for the
// administrator: a first line in English naming what failed, the protocol's
// code and what the code means; then, indented on a line of its own, what the
// other end said (the server words its refusals for the clerk, in
// Portuguese). Each line ends in a line break.
//
// A login the server refused is "login refused", not a failed connection.
QString connectFailureWords(const QString &code, const QString &message);
QString callFailureWords(const QString &method, const QString &code, const QString &message);

} // namespace server

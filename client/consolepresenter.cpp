/*
 * Answers the presenter calls by writing to standard error: both message forms, questions, busy
 * notes and choices end in say(), and the answer returned is the one that changes nothing. No call
 * waits for input, and the parent windows and models handed in are not used.
 */
#include "consolepresenter.h"

#include <cstdio>

namespace {

void say(const char *what, const QString &text)
{
    // One line per message, whatever line breaks the text holds.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "qtr-client: %s: %s\n", what, line.toLocal8Bit().constData());
    // Flushed at once, so the line is out even if the program ends abruptly afterwards.
    std::fflush(stderr);
}

const char *kindName(host::Presenter::Kind kind)
{
    switch (kind) {
    case host::Presenter::Kind::Error:
        return "erro";
    case host::Presenter::Kind::Warning:
        return "aviso";
    case host::Presenter::Kind::Information:
        return "informação";
    case host::Presenter::Kind::Confirmation:
        return "confirmação";
    }
    // Reached only by a value outside the four kinds above.
    return "mensagem";
}

} // namespace

void ConsolePresenter::showMessage(Kind kind, const QString &text, QWidget *)
{
    say(kindName(kind), text);
}

void ConsolePresenter::showMessage(Kind kind, const QString &text, const QString &detail,
                                   QWidget *parent)
{
    // The detail follows in brackets, so message and detail share a line.
    showMessage(kind, detail.isEmpty() ? text : QStringLiteral("%1 [%2]").arg(text, detail), parent);
}

bool ConsolePresenter::ask(const QString &text, QWidget *)
{
    say("pergunta (respondida não)", text);
    return false;
}

void ConsolePresenter::showBusy(QWidget *, int, const QString &text)
{
    say("aguarde", text);
}

void ConsolePresenter::hideBusy()
{
}

int ConsolePresenter::chooseRow(const QString &title, QAbstractItemModel *, int, QWidget *)
{
    say("escolha (cancelada)", title);
    // -1 stands for no row, as after a cancelled dialog.
    return -1;
}

bool ConsolePresenter::chooseRows(const QString &title, QAbstractItemModel *, int,
                                  const QList<int> &, QList<int> *, QWidget *)
{
    say("escolha (cancelada)", title);
    // False means cancelled; the caller's list of chosen rows is left untouched.
    return false;
}

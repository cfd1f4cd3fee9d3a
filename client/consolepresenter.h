#pragma once

#include "host/presenter.h"

// A presenter for unattended runs (--screenshot): every message goes to
// standard error as one line, questions are answered no and choices are
// cancelled, so no modal box ever waits for a user who is not there.
class ConsolePresenter : public host::Presenter
{
public:
    void showMessage(Kind kind, const QString &text, QWidget *parent) override;
    void showMessage(Kind kind, const QString &text, const QString &detail,
                     QWidget *parent) override;
    bool ask(const QString &text, QWidget *parent) override;
    void showBusy(QWidget *window, int kind, const QString &text) override;
    void hideBusy() override;
    int chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                  QWidget *parent) override;
    bool chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                    const QList<int> &preselected, QList<int> *chosen, QWidget *parent) override;
};

#pragma once

#include "host/presenter.h"

#include <QPointer>

namespace host::internal {

class BusyIndicator;

// The presenter of the host client: message boxes with Portuguese titles and
// buttons, the busy indicator over the window, and the choosers of
// host/choosers.h. Without a QApplication (a program with no widgets) the
// messages go to the log and questions are answered no.
class MessageBoxPresenter : public Presenter
{
public:
    MessageBoxPresenter();
    ~MessageBoxPresenter() override;

    void showMessage(Kind kind, const QString &text, QWidget *parent) override;
    // The detail behind the box's "Detalhes" button.
    void showMessage(Kind kind, const QString &text, const QString &detail,
                     QWidget *parent) override;
    // A modal page ("qtrHelpPage") with the text and a "Fechar" button.
    void showHelp(const QString &title, const QString &html, QWidget *parent) override;
    bool ask(const QString &text, QWidget *parent) override;
    void showBusy(QWidget *window, int kind, const QString &text) override;
    void hideBusy() override;
    int chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                  QWidget *parent) override;
    bool chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                    const QList<int> &preselected, QList<int> *chosen,
                    QWidget *parent) override;

    // Box titles and button captions, in one place.
    static QString titleOf(Kind kind);
    static const QString okCaption;
    static const QString yesCaption;
    static const QString noCaption;
    static const QString questionTitle;
    static const QString detailsCaption;

private:
    QPointer<BusyIndicator> m_busy;
};

} // namespace host::internal

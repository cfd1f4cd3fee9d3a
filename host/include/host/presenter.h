#pragma once

#include "host/export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;
class QAbstractItemModel;

namespace host {

// Every message, question, busy indicator and row choice of the host and the
// module goes through the current presenter: message boxes and dialogs in the
// client, a recorder in tests, so that no test blocks on a modal box.
class QTR_HOST_EXPORT Presenter
{
public:
    enum class Kind { Error, Warning, Information, Confirmation };

    virtual ~Presenter();

    virtual void showMessage(Kind kind, const QString &text, QWidget *parent) = 0;
    // The same with the technical account of a failure, which the clerk may
    // open ("Detalhes"); an empty detail is the plain message. By default the
    // detail is dropped (the dispatcher has logged it).
    virtual void showMessage(Kind kind, const QString &text, const QString &detail,
                             QWidget *parent);
    // A window's help page (`html`, rich text) under `title`, until the
    // clerk closes it. By default only the title is shown, as information.
    virtual void showHelp(const QString &title, const QString &html, QWidget *parent);

    // Yes/no question; true for yes.
    virtual bool ask(const QString &text, QWidget *parent) = 0;

    // Busy indicator over `window`, painted before this returns; a second
    // show replaces the text. hideBusy() without one shown does nothing.
    virtual void showBusy(QWidget *window, int kind, const QString &text) = 0;
    virtual void hideBusy() = 0;

    // One row of `model` (title shown above a searchable list); -1 when the
    // user cancels.
    virtual int chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                          QWidget *parent) = 0;
    // Several rows; `preselected` rows start checked. Returns false when
    // cancelled (then *chosen is untouched).
    virtual bool chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                            const QList<int> &preselected, QList<int> *chosen,
                            QWidget *parent) = 0;
};

// The presenter in force, as every caller reaches it; never null (message
// boxes until replaced). Its busy indicator holds the user's input back as
// host/busy.h says, whatever presenter is installed.
QTR_HOST_EXPORT Presenter &presenter();
// Replaces the presenter; returns the previous one. Tests install a
// RecordingPresenter (host/testing/recordingpresenter.h).
QTR_HOST_EXPORT std::unique_ptr<Presenter> setPresenter(std::unique_ptr<Presenter> presenter);

} // namespace host

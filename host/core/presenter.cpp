#include "host/presenter.h"

#include "core/internal/inputgate.h"
#include "core/internal/messageboxpresenter.h"

#include <utility>

namespace host {

Presenter::~Presenter() = default;

void Presenter::showMessage(Kind kind, const QString &text, const QString &detail, QWidget *parent)
{
    Q_UNUSED(detail)
    showMessage(kind, text, parent);
}

void Presenter::showHelp(const QString &title, const QString &html, QWidget *parent)
{
    Q_UNUSED(html)
    showMessage(Kind::Information, title, parent);
}

namespace {

std::unique_ptr<Presenter> &current()
{
    static std::unique_ptr<Presenter> presenter;
    return presenter;
}

Presenter &installed()
{
    std::unique_ptr<Presenter> &slot = current();
    if (!slot)
        slot = std::make_unique<internal::MessageBoxPresenter>();
    return *slot;
}

// What every caller reaches through presenter(): the presenter in force,
// with the input gate kept in step with its busy indicator (whatever
// presenter it is, so tests see the same gate as the client).
class GatedPresenter : public Presenter
{
public:
    void showMessage(Kind kind, const QString &text, QWidget *parent) override
    {
        const internal::InputGate::Admission admission;
        installed().showMessage(kind, text, parent);
    }
    void showMessage(Kind kind, const QString &text, const QString &detail,
                     QWidget *parent) override
    {
        const internal::InputGate::Admission admission;
        installed().showMessage(kind, text, detail, parent);
    }
    void showHelp(const QString &title, const QString &html, QWidget *parent) override
    {
        const internal::InputGate::Admission admission;
        installed().showHelp(title, html, parent);
    }
    bool ask(const QString &text, QWidget *parent) override
    {
        const internal::InputGate::Admission admission;
        return installed().ask(text, parent);
    }
    void showBusy(QWidget *window, int kind, const QString &text) override
    {
        installed().showBusy(window, kind, text);
        internal::InputGate::instance().close();
        m_busy = true;
    }
    void hideBusy() override
    {
        // Hidden first, so that the drain's paint shows the windows without it.
        installed().hideBusy();
        if (std::exchange(m_busy, false))
            internal::InputGate::instance().open();
    }
    int chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                  QWidget *parent) override
    {
        const internal::InputGate::Admission admission;
        return installed().chooseRow(title, model, keyColumn, parent);
    }
    bool chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                    const QList<int> &preselected, QList<int> *chosen, QWidget *parent) override
    {
        const internal::InputGate::Admission admission;
        return installed().chooseRows(title, model, keyColumn, preselected, chosen, parent);
    }

    void replaced()
    {
        if (std::exchange(m_busy, false))
            internal::InputGate::instance().reset();
    }

private:
    bool m_busy = false;
};

GatedPresenter &gated()
{
    static GatedPresenter presenter;
    return presenter;
}

} // namespace

Presenter &presenter()
{
    return gated();
}

std::unique_ptr<Presenter> setPresenter(std::unique_ptr<Presenter> presenter)
{
    // An indicator still up goes with the presenter that showed it. A null
    // presenter brings the message boxes back at the next use.
    gated().replaced();
    return std::exchange(current(), std::move(presenter));
}

} // namespace host

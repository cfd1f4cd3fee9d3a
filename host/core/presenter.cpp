#include "host/presenter.h"

#include "core/internal/messageboxpresenter.h"

#include <utility>

namespace host {

Presenter::~Presenter() = default;

namespace {

std::unique_ptr<Presenter> &current()
{
    static std::unique_ptr<Presenter> presenter;
    return presenter;
}

} // namespace

Presenter &presenter()
{
    std::unique_ptr<Presenter> &slot = current();
    if (!slot)
        slot = std::make_unique<internal::MessageBoxPresenter>();
    return *slot;
}

std::unique_ptr<Presenter> setPresenter(std::unique_ptr<Presenter> presenter)
{
    // A null presenter brings the message boxes back at the next use.
    return std::exchange(current(), std::move(presenter));
}

} // namespace host

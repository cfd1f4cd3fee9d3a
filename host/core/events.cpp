#include "host/events.h"

#include "host/dispatch.h"

#include <QThread>

#include <exception>
#include <utility>

namespace host {

struct EventCapture::State
{
    int loopLevel;
    std::exception_ptr failure;
    State *outer;
};

namespace {

// All of this runs on the user-interface thread only.
EventCapture::State *innermost = nullptr;

int currentLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

} // namespace

EventCapture::EventCapture()
    : m_state(new State{currentLoopLevel(), nullptr, innermost})
{
    innermost = m_state;
}

EventCapture::~EventCapture()
{
    // Captures are scoped objects, so they end innermost first.
    innermost = m_state->outer;
    delete m_state;
}

bool EventCapture::failed() const
{
    return bool(m_state->failure);
}

void EventCapture::rethrow()
{
    if (std::exception_ptr failure = std::exchange(m_state->failure, nullptr))
        std::rethrow_exception(failure);
}

bool raiseEvent(const std::function<void()> &handler)
{
    if (!handler)
        return true;
    EventCapture::State *capture = innermost;
    if (capture && capture->loopLevel == currentLoopLevel()) {
        // An earlier handler of the same call failed: as with an exception
        // thrown from a direct call, nothing after it runs.
        if (capture->failure)
            return false;
        try {
            handler();
            return true;
        } catch (...) {
            capture->failure = std::current_exception();
            return false;
        }
    }
    return dispatch(handler);
}

} // namespace host

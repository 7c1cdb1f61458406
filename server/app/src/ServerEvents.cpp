/*
 * Fans server messages out to subscribed handlers: once attached, the process-wide server object
 * passes its messages here, and each goes to the handlers registered at that moment.
 */
#include "kv/app/ServerEvents.hpp"

#include "kv/server/ServerObject.hpp"

#include <vector>

namespace kv::app {

void TServerEvents::Post(const ServerEvent& event) const {
    // The handlers are copied under the lock and called outside it, so a handler may subscribe or
    // unsubscribe without deadlocking; one removed meanwhile can still be called once.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, h] : handlers_) handlers.push_back(h);
    }
    for (const auto& h : handlers) {
        try {
            h(event);
        } catch (...) {
            // a subscriber's failure must not reach the server thread that posted
        }
    }
}

std::size_t TServerEvents::Subscribe(Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_.emplace(++lastId_, std::move(handler));
    return lastId_;
}

void TServerEvents::Unsubscribe(std::size_t id) {
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

void TServerEvents::AttachToServerObject() {
    kv::server::ServerObject().SetMessageSink(
        [this](int message, std::string first, std::string second) { Post(message, std::move(first), std::move(second)); });
}

void TServerEvents::DetachFromServerObject() { kv::server::ServerObject().SetMessageSink({}); }

void PostLogLine(const std::string& line) {
    kv::server::ServerObject().PostMessage(kv::server::WM_SERVER_LOG, line);
}

} // namespace kv::app

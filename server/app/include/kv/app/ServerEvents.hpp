// The server's window messages (1126 log lines, 1128 online users, 1129 account sets, 1134 SQL
// monitor, 1139 database connections, 1141 client connections) as events of an in-process queue.
// Server threads post; the main window (or a test) subscribes and takes them onto its own thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kv::app {

struct ServerEvent {
    int message = 0;     // one of kv::server::TkvServerMessage
    std::string first;   // the first text (a log line, a count, the time of a SQL statement)
    std::string second;  // the second text (a second log line, the SQL text), often empty
};

class TServerEvents {
public:
    using Handler = std::function<void(const ServerEvent&)>;

    // Hands every event to the subscribers, on the posting thread; a handler that throws is skipped.
    void Post(const ServerEvent& event) const;
    void Post(int message, std::string first = {}, std::string second = {}) const {
        Post(ServerEvent{message, std::move(first), std::move(second)});
    }
    std::size_t Subscribe(Handler handler);
    void Unsubscribe(std::size_t id);

    // Makes this queue the destination of the server framework's posted messages.
    void AttachToServerObject();
    void DetachFromServerObject();

private:
    mutable std::mutex mutex_;
    std::size_t lastId_ = 0;
    std::map<std::size_t, Handler> handlers_;
};

// A log line "yyyy-mm-dd hh:mm:ss" + text, posted as message 1126 through the server framework.
void PostLogLine(const std::string& line);

} // namespace kv::app

// A line of callers whose database work is made in rounds: one transaction and one commit a round.
//
// Postings of one account set write the same ledger rows (the stock rows of the goods sold, the
// partner's balance, the stock account and those above it), and bill numbers of one account set
// come from the same counters, so each reaches its rows one caller after the other; what a caller
// then waits for most is the commit: the pages written, each a synchronous write. Callers that
// arrive while another's work is being made therefore wait in a line, and the first of them to find
// no round in progress makes a round: its own work and that of the others waiting, one after the
// other in one transaction on its own connection, and one commit for them all. The round says how
// each caller's work ended; one that failed is undone alone and its caller hears its own error.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kv::posting {

// One caller's place in the line: what its work needs (`Request`, which the line does not look into)
// and how it ended. The round that takes it sets `Error` when its work failed (nothing of it is
// written) and leaves it empty once its work is committed.
template <class Request>
struct RoundTicket {
    Request Work;
    std::exception_ptr Error;

    enum class State { Waiting, Taken, Done };
    State state = State::Waiting;  // the line's, under its mutex
};

template <class Request>
class RoundLine {
public:
    using Ticket = RoundTicket<Request>;
    // Makes the work of one round in one transaction and sets each ticket's Error; throws when
    // the round as a whole failed (its lock stayed busy, its commit failed), which every ticket of
    // the round then hears.
    using Round = std::function<void(const std::vector<Ticket*>& tickets)>;

    // How many callers' work one round takes at most: a round is one call's work, watched like any call.
    static constexpr std::size_t kMaxRound = 16;

    // Joins the account set's line and returns when the ticket's work has been committed or has
    // failed (rethrows its error). The caller makes a round itself (`round`, on its own connection)
    // whenever none is in progress; a ticket not taken into a round within `wait` leaves the line
    // and rethrows what `busy` answers.
    void Join(const std::string& accountSet, Ticket& ticket, const Round& round, std::chrono::milliseconds wait,
              const std::function<std::exception_ptr()>& busy) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(mutex_);
        Queue& queue = queues_[accountSet];  // kept for the server's life: one per account set
        ticket.state = Ticket::State::Waiting;
        queue.waiting.push_back(&ticket);
        while (ticket.state != Ticket::State::Done) {
            if (ticket.state == Ticket::State::Waiting && !queue.leading) {
                // No round in progress: this caller makes one with the first tickets of the line, its
                // own among them unless it came too far back (then it takes part in a later round).
                queue.leading = true;
                const auto count = static_cast<std::ptrdiff_t>(std::min(queue.waiting.size(), kMaxRound));
                std::vector<Ticket*> tickets(queue.waiting.begin(), queue.waiting.begin() + count);
                queue.waiting.erase(queue.waiting.begin(), queue.waiting.begin() + count);
                for (auto* t : tickets) t->state = Ticket::State::Taken;
                lock.unlock();
                std::exception_ptr failed;
                try {
                    round(tickets);
                } catch (...) {
                    failed = std::current_exception();
                }
                lock.lock();
                for (auto* t : tickets) {
                    if (failed) t->Error = failed;
                    t->state = Ticket::State::Done;
                }
                queue.leading = false;
                changed_.notify_all();
            } else if (ticket.state == Ticket::State::Waiting) {
                if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && ticket.state == Ticket::State::Waiting) {
                    std::erase(queue.waiting, &ticket);
                    ticket.Error = busy();
                    ticket.state = Ticket::State::Done;
                }
            } else {
                changed_.wait(lock);  // taken into a round: it ends, whatever happens in it
            }
        }
        lock.unlock();
        if (ticket.Error) std::rethrow_exception(ticket.Error);
    }

private:
    struct Queue {
        std::vector<Ticket*> waiting;  // in the order they came
        bool leading = false;          // a round is in progress
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Queue> queues_;
};

} // namespace kv::posting

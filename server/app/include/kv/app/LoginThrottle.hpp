// Slows down password guessing. Every failed login of a peer address and of a user (account set and
// user id) makes that key's next attempts wait longer: nothing for the first few failures in a row,
// then the base delay, doubling with each further failure up to eight times the base. A success
// clears the user's key; a key without failures for a quarter of an hour is forgotten. Attempts of
// an address with recent failures run one after the other, so that many connections of one address
// guess no faster than one; so do the attempts on a user with recent failures. Attempts of a clean
// address for a clean user run side by side (a shop chain behind one router opening in the
// morning). A user's delay never grows beyond the cap, so a stranger guessing a user's password
// keeps the real user out for seconds at most.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kv::app {

class TLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 3;  // failures in a row before the first delay
    static constexpr int kMaxDoublings = 3;  // the delay grows to base * 2^3

    explicit TLoginThrottle(std::chrono::milliseconds base) : base_(base) {}

    // One login attempt: waits for its turn and its delay when built, and records the outcome.
    class Attempt {
    public:
        Attempt(TLoginThrottle& throttle, std::string peer, std::string user);
        ~Attempt();
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;
        // Called once the outcome is known; an attempt that ends without either (an error) counts
        // as neither.
        void Succeeded();
        void Failed();

    private:
        TLoginThrottle& throttle_;
        std::string peer_, user_, turnKey_;
        std::shared_ptr<std::mutex> turn_;   // none: a clean address and user
        std::unique_lock<std::mutex> holding_;
    };

    // The delay the next attempt of that peer and user waits.
    std::chrono::milliseconds DelayFor(const std::string& peer, const std::string& user);

private:
    struct Failures {
        int count = 0;
        Clock::time_point last{};
    };
    std::chrono::milliseconds DelayOf(const Failures& f) const;
    void Forget(Clock::time_point now);

    const std::chrono::milliseconds base_;
    std::mutex mutex_;
    std::map<std::string, Failures> peers_, users_;
    // one login at a time per peer ("peer " + address) or user ("user " + key) with failures
    std::map<std::string, std::shared_ptr<std::mutex>> turns_;
};

} // namespace kv::app

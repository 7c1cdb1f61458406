/*
 * Slows down password guessing by counting failed logins per client address and per user and
 * delaying further attempts. An Attempt is built before the password check, queues behind others
 * with the same key, sleeps, and is then told the outcome. One mutex guards the counts and turns;
 * it is not held while an attempt queues or sleeps.
 */
#include "kv/app/LoginThrottle.hpp"

#include <algorithm>
#include <thread>

namespace kv::app {

namespace {
constexpr auto kForgetAfter = std::chrono::minutes(15);
} // namespace

std::chrono::milliseconds TLoginThrottle::DelayOf(const Failures& f) const {
    if (f.count < kFreeFailures) return std::chrono::milliseconds(0);
    // At exactly kFreeFailures the wait is the base delay, two failures later four times that,
    // until kMaxDoublings caps it.
    return base_ * (1 << std::min(f.count - kFreeFailures, kMaxDoublings));
}

// The caller must hold the mutex. A turn with use count 1 is referenced by the table alone, so no
// attempt is using it.
void TLoginThrottle::Forget(Clock::time_point now) {
    auto stale = [&](const auto& entry) { return now - entry.second.last >= kForgetAfter; };
    std::erase_if(peers_, stale);
    std::erase_if(users_, stale);
    std::erase_if(turns_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

std::chrono::milliseconds TLoginThrottle::DelayFor(const std::string& peer, const std::string& user) {
    std::lock_guard lock(mutex_);
    Forget(Clock::now());
    auto of = [&](std::map<std::string, Failures>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? std::chrono::milliseconds(0) : DelayOf(it->second);
    };
    return std::max(of(peers_, peer), of(users_, user));
}

TLoginThrottle::Attempt::Attempt(TLoginThrottle& throttle, std::string peer, std::string user)
    : throttle_(throttle), peer_(std::move(peer)), user_(std::move(user)) {
    {
        std::lock_guard lock(throttle_.mutex_);
        throttle_.Forget(Clock::now());
        // only an address or a user with failures waits for a turn (the address first)
        if (throttle_.peers_.contains(peer_)) turnKey_ = "peer " + peer_;
        else if (throttle_.users_.contains(user_)) turnKey_ = "user " + user_;
        else return;
        auto& turn = throttle_.turns_[turnKey_];
        if (!turn) turn = std::make_shared<std::mutex>();
        turn_ = turn;
    }
    holding_ = std::unique_lock(*turn_);
    // The delay is read after the turn is won, so it includes failures of the attempts ahead.
    std::this_thread::sleep_for(throttle_.DelayFor(peer_, user_));
}

TLoginThrottle::Attempt::~Attempt() {
    if (!turn_) return;
    // Must unlock before the pointer is dropped, which may destroy the mutex.
    if (holding_) holding_.unlock();
    std::lock_guard lock(throttle_.mutex_);
    turn_.reset();
    if (auto it = throttle_.turns_.find(turnKey_); it != throttle_.turns_.end() && it->second.use_count() == 1)
        throttle_.turns_.erase(it);
}

void TLoginThrottle::Attempt::Succeeded() {
    // The user's own count goes; the peer's stays until it is forgotten, so that logging in to an
    // account one knows does not reset the guessing of another.
    std::lock_guard lock(throttle_.mutex_);
    throttle_.users_.erase(user_);
}

void TLoginThrottle::Attempt::Failed() {
    std::lock_guard lock(throttle_.mutex_);
    const auto now = Clock::now();
    for (auto* m : {&throttle_.peers_, &throttle_.users_}) {
        auto& f = (*m)[m == &throttle_.peers_ ? peer_ : user_];
        ++f.count;
        f.last = now;
    }
}

} // namespace kv::app

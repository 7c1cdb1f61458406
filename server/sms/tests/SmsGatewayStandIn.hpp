// A stand-in for the SMS gateway, served by a test on 127.0.0.1: it records each request's form and
// answers as the test says ("OK 1" unless told otherwise); while held, every request waits (recorded)
// until the test releases them. Nothing reaches an outside address.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class StandInGateway {
public:
    StandInGateway() {
        server_.Post("/sms/send", [this](const httplib::Request& req, httplib::Response& res) {
            std::function<void()> pause;
            std::string answer;
            {
                std::unique_lock lock(mutex_);
                std::map<std::string, std::string> form;
                for (const auto& [k, v] : req.params) form[k] = v;
                requests_.push_back(form);
                released_.wait(lock, [this] { return !held_; });
                answer = answer_;
                pause = pause_;
            }
            if (pause) pause();
            res.set_content(answer, "text/plain; charset=utf-8");
        });
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };  // as many held requests as a test sends
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StandInGateway() {
        Release();
        server_.stop();
        thread_.join();
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sms/send"; }
    void Answer(std::string text, std::function<void()> pause = {}) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(text);
        pause_ = std::move(pause);
    }
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    std::vector<std::map<std::string, std::string>> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::string answer_ = "OK 1";
    std::function<void()> pause_;
    std::vector<std::map<std::string, std::string>> requests_;
};

} // namespace kvtest

#pragma once
// A broadcast channel of bounded capacity: every subscriber receives each message sent after it
// subscribed; a message sent while nobody subscribes is lost; a subscriber that falls more than
// `capacity` messages behind loses the oldest and is told how many it missed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace vantrel::platform {

struct Lagged {
    std::uint64_t missed;
};
struct Closed {};

template <class T>
class Broadcast {
    struct Inner {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> buffer;
        std::uint64_t first_seq = 0;  // sequence number of buffer.front()
        std::size_t capacity;
        std::size_t receivers = 0;
        bool closed = false;
        std::uint64_t next_receiver = 0;
        std::map<std::uint64_t, std::function<void()>> waiters;  // by receiver

        // Takes the callbacks to run once the lock is released.
        std::vector<std::function<void()>> take_waiters() {
            std::vector<std::function<void()>> out;
            out.reserve(waiters.size());
            for (auto& [id, callback] : waiters) out.push_back(std::move(callback));
            waiters.clear();
            return out;
        }
        explicit Inner(std::size_t cap) : capacity(cap) {}
    };

public:
    using Received = std::variant<T, Lagged, Closed>;

    class Receiver {
    public:
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        Receiver(Receiver&& other) noexcept : inner_(std::move(other.inner_)), next_(other.next_), id_(other.id_) {}
        ~Receiver() {
            if (!inner_) return;
            std::function<void()> dropped;  // destroyed after the lock is released
            std::lock_guard lock(inner_->mutex);
            --inner_->receivers;
            if (auto it = inner_->waiters.find(id_); it != inner_->waiters.end()) {
                dropped = std::move(it->second);
                inner_->waiters.erase(it);
            }
        }

        // The next message, a lag notice or Closed; nullopt when nothing arrived within `timeout`.
        std::optional<Received> recv_for(std::chrono::milliseconds timeout) {
            std::unique_lock lock(inner_->mutex);
            inner_->ready.wait_for(lock, timeout, [&] { return available(); });
            return take();
        }
        std::optional<Received> try_recv() {
            std::lock_guard lock(inner_->mutex);
            return take();
        }

        // Waiting without a thread: `callback` runs once, on no lock of the channel, as soon as
        // try_recv has something to give (a message, a lag notice or Closed): at once on this
        // thread when it already has, otherwise on the thread that sends or closes. A second
        // call before the first callback ran replaces it; dropping the receiver discards it.
        void notify_when_ready(std::function<void()> callback) {
            {
                std::lock_guard lock(inner_->mutex);
                if (!available_or_lagged()) {
                    inner_->waiters[id_] = std::move(callback);
                    return;
                }
                inner_->waiters.erase(id_);
            }
            callback();
        }

    private:
        friend class Broadcast;
        Receiver(std::shared_ptr<Inner> inner, std::uint64_t next, std::uint64_t id)
            : inner_(std::move(inner)), next_(next), id_(id) {}
        bool available() const { return inner_->closed || next_ < inner_->first_seq + inner_->buffer.size(); }
        bool available_or_lagged() const { return available() || next_ < inner_->first_seq; }
        std::optional<Received> take() {
            if (next_ < inner_->first_seq) {
                std::uint64_t missed = inner_->first_seq - next_;
                next_ = inner_->first_seq;
                return Received{Lagged{missed}};
            }
            std::uint64_t end = inner_->first_seq + inner_->buffer.size();
            if (next_ < end) return Received{std::in_place_index<0>, inner_->buffer[next_++ - inner_->first_seq]};
            if (inner_->closed) return Received{Closed{}};
            return std::nullopt;
        }
        std::shared_ptr<Inner> inner_;
        std::uint64_t next_;
        std::uint64_t id_;
    };

    explicit Broadcast(std::size_t capacity) : inner_(std::make_shared<Inner>(capacity)) {}

    // Sends to the current subscribers; returns how many there were (0: the message is lost).
    std::size_t send(T message) {
        std::size_t receivers = 0;
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(inner_->mutex);
            receivers = inner_->receivers;
            if (receivers == 0) return 0;
            inner_->buffer.push_back(std::move(message));
            if (inner_->buffer.size() > inner_->capacity) {
                inner_->buffer.pop_front();
                ++inner_->first_seq;
            }
            waiters = inner_->take_waiters();
        }
        inner_->ready.notify_all();
        for (auto& waiter : waiters) waiter();
        return receivers;
    }

    Receiver subscribe() {
        std::lock_guard lock(inner_->mutex);
        ++inner_->receivers;
        return Receiver(inner_, inner_->first_seq + inner_->buffer.size(), inner_->next_receiver++);
    }

    void close() {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(inner_->mutex);
            inner_->closed = true;
            waiters = inner_->take_waiters();
        }
        inner_->ready.notify_all();
        for (auto& waiter : waiters) waiter();
    }

private:
    std::shared_ptr<Inner> inner_;
};

}  // namespace vantrel::platform

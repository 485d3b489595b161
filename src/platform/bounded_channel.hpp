#pragma once
// A bounded channel from any number of senders to one receiver. Sending never waits: an item
// that finds the channel full, or its receiver gone, is handed back refused. The channel closes
// for the receiver once every sender is gone and what they sent has been taken.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace vantrel::platform {

enum class SendRefusal { Full, Closed };

// "no available capacity" or "channel closed".
constexpr std::string_view refusal_reason(SendRefusal refusal) {
    return refusal == SendRefusal::Full ? "no available capacity" : "channel closed";
}

struct ChannelClosed {};
struct ChannelTimeout {};

template <class T>
class BoundedChannel {
    struct Inner {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> items;
        std::size_t capacity;
        std::size_t senders = 1;
        bool receiver_alive = true;
        explicit Inner(std::size_t cap) : capacity(cap) {}
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
        Sender(const Sender& other) : inner_(other.inner_) {
            std::lock_guard lock(inner_->mutex);
            ++inner_->senders;
        }
        Sender& operator=(const Sender&) = delete;
        Sender(Sender&& other) noexcept = default;
        ~Sender() {
            if (!inner_) return;
            std::lock_guard lock(inner_->mutex);
            if (--inner_->senders == 0) inner_->ready.notify_all();
        }

        // Queues `item` at once, or says why it was refused.
        std::optional<SendRefusal> try_send(T item) const {
            std::lock_guard lock(inner_->mutex);
            if (!inner_->receiver_alive) return SendRefusal::Closed;
            if (inner_->items.size() >= inner_->capacity) return SendRefusal::Full;
            inner_->items.push_back(std::move(item));
            inner_->ready.notify_one();
            return std::nullopt;
        }

    private:
        std::shared_ptr<Inner> inner_;
    };

    class Receiver {
    public:
        using Received = std::variant<T, ChannelTimeout, ChannelClosed>;

        explicit Receiver(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        Receiver(Receiver&& other) noexcept = default;
        ~Receiver() {
            if (!inner_) return;
            std::lock_guard lock(inner_->mutex);
            inner_->receiver_alive = false;
            inner_->items.clear();
        }

        // The next item; absent once the channel is closed and empty.
        std::optional<T> receive() {
            std::unique_lock lock(inner_->mutex);
            inner_->ready.wait(lock, [&] { return !inner_->items.empty() || inner_->senders == 0; });
            return take();
        }

        // The next item, ChannelTimeout when none arrived by `deadline`, ChannelClosed once the
        // channel is closed and empty.
        Received receive_until(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock lock(inner_->mutex);
            bool ready = inner_->ready.wait_until(lock, deadline,
                                                  [&] { return !inner_->items.empty() || inner_->senders == 0; });
            if (!ready) return ChannelTimeout{};
            if (std::optional<T> item = take()) return std::move(*item);
            return ChannelClosed{};
        }

    private:
        std::optional<T> take() {
            if (inner_->items.empty()) return std::nullopt;
            T item = std::move(inner_->items.front());
            inner_->items.pop_front();
            return item;
        }

        std::shared_ptr<Inner> inner_;
    };

    static std::pair<Sender, Receiver> make(std::size_t capacity) {
        auto inner = std::make_shared<Inner>(capacity);
        return {Sender(inner), Receiver(inner)};
    }
};

}  // namespace vantrel::platform

#pragma once
// Shared cells of state: a reference-counted value behind its own lock. Copies of a cell share
// the value; a user may keep one cell apart from the record that made it.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/fair_lock.hpp"

namespace vantrel::platform {

// A value behind a read-write lock: many readers at once, one writer alone.
template <class T>
class RwCell {
public:
    RwCell() : inner_(std::make_shared<Inner>()) {}
    explicit RwCell(T value) : inner_(std::make_shared<Inner>(std::move(value))) {}

    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(inner_->mutex);
        return std::forward<F>(f)(std::as_const(inner_->value));
    }
    template <class F>
    decltype(auto) write(F&& f) {
        std::unique_lock lock(inner_->mutex);
        return std::forward<F>(f)(inner_->value);
    }
    T get() const {
        std::shared_lock lock(inner_->mutex);
        return inner_->value;
    }
    void set(T value) {
        std::unique_lock lock(inner_->mutex);
        inner_->value = std::move(value);
    }
    bool same_as(const RwCell& other) const { return inner_ == other.inner_; }

private:
    struct Inner {
        Inner() = default;
        explicit Inner(T v) : value(std::move(v)) {}
        mutable std::shared_mutex mutex;
        T value;
    };
    std::shared_ptr<Inner> inner_;
};

// A value behind a read-write lock that lets its waiters in in the order they came (FairRwLock).
// Each way in may be handed a check that ends its wait (WaitCheck): `f` then does not run.
template <class T>
class FairRwCell {
public:
    FairRwCell() : inner_(std::make_shared<Inner>()) {}
    explicit FairRwCell(T value) : inner_(std::make_shared<Inner>(std::move(value))) {}

    template <class F>
    decltype(auto) read(F&& f, const WaitCheck& check = {}) const {
        inner_->mutex.lock_shared(check);
        std::shared_lock lock(inner_->mutex, std::adopt_lock);
        return std::forward<F>(f)(std::as_const(inner_->value));
    }
    template <class F>
    decltype(auto) write(F&& f, const WaitCheck& check = {}) {
        inner_->mutex.lock(check);
        std::unique_lock lock(inner_->mutex, std::adopt_lock);
        return std::forward<F>(f)(inner_->value);
    }
    T get() const {
        return read([](const T& value) { return value; });
    }
    void set(T value) {
        write([&](T& slot) { slot = std::move(value); });
    }
    bool same_as(const FairRwCell& other) const { return inner_ == other.inner_; }
    // How many callers wait for the lock now.
    std::size_t waiting() const { return inner_->mutex.waiting(); }

private:
    struct Inner {
        Inner() = default;
        explicit Inner(T v) : value(std::move(v)) {}
        mutable FairRwLock mutex;
        T value;
    };
    std::shared_ptr<Inner> inner_;
};

// A value behind a mutex: one user at a time, for the length of one operation.
template <class T>
class MutexCell {
public:
    MutexCell() : inner_(std::make_shared<Inner>()) {}
    explicit MutexCell(T value) : inner_(std::make_shared<Inner>(std::move(value))) {}

    template <class F>
    decltype(auto) lock(F&& f) const {
        std::lock_guard guard(inner_->mutex);
        return std::forward<F>(f)(inner_->value);
    }

private:
    struct Inner {
        Inner() = default;
        explicit Inner(T v) : value(std::move(v)) {}
        std::mutex mutex;
        T value;
    };
    std::shared_ptr<Inner> inner_;
};

}  // namespace vantrel::platform

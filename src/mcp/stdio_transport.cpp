/*
 * Serves one client over file descriptors that carry newline-delimited JSON-RPC messages. A reader
 * thread polls the input descriptor and a wake-up pipe, splits the bytes into lines and handles
 * each one. Before the handshake only ping and initialize are answered, inline; after it, requests
 * go to the Dispatcher and notifications to its notify. All output goes through a LineWriter,
 * whose own thread writes queued lines in order. The calls go construction, then start, then
 * wait_for_handshake and wait, and cancel may be called from any thread; when reading ends,
 * running work is stopped and drained before the output closes.
 */
#include "mcp/stdio_transport.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error.hpp"
#include "core/log.hpp"
#include "mcp/dispatcher.hpp"
#include "mcp/handler.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/peer.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::mcp {
namespace {

constexpr std::string_view kTarget = "vantrel_tool::mcp";
constexpr std::size_t kBufferSize = 8192;

// The output: a queue of lines written in order by one thread. Each line may carry a waiter
// that learns whether the write succeeded.
class LineWriter {
public:
    // thread_ is the last member, so the writer thread starts only after the queue, mutex and
    // flags exist.
    explicit LineWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~LineWriter() { close(); }

    // A one-shot completion record: run sets done and the write's error under the ticket's own
    // mutex, and the thread that queued the line waits on done_cv.
    struct Ticket {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::optional<std::string> error;
    };

    // Queues a line (the newline is added). Returns false when the output is closed.
    bool write(std::string line, std::shared_ptr<Ticket> ticket = nullptr) {
        {
            std::lock_guard lock(mutex_);
            // Once a write has failed, no more lines are accepted, so callers find out at once
            // instead of queuing to a dead output.
            if (closed_ || broken_) return false;
            line.push_back('\n');
            queue_.push_back({std::move(line), std::move(ticket)});
        }
        ready_.notify_one();
        return true;
    }

    // Writes what is queued, then stops the thread.
    void close() {
        {
            std::lock_guard lock(mutex_);
            // A repeated close returns early once the thread has been joined; close called from
            // the writer thread only sets the flag, since a thread cannot join itself.
            if (closed_ && !thread_.joinable()) return;
            closed_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

private:
    struct Item {
        std::string bytes;
        std::shared_ptr<Ticket> ticket;
    };

    void run() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                // The thread exits only when the writer is closed and the queue is empty, so every
                // line queued before close is still written.
                if (queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            std::optional<std::string> error;
            // After the first failure the remaining items are not written, but their tickets still
            // complete with an error, so no waiting notify caller blocks forever.
            if (broken_) {
                error = "standard output is closed";
            } else {
                error = write_all(item.bytes);
                if (error) broken_ = true;
            }
            if (item.ticket) {
                std::lock_guard lock(item.ticket->mutex);
                item.ticket->done = true;
                item.ticket->error = error;
                item.ticket->done_cv.notify_all();
            }
        }
    }

    std::optional<std::string> write_all(const std::string& bytes) {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            // A partial write continues from the new offset, and EINTR retries the same chunk.
            ssize_t n = ::write(fd_, bytes.data() + offset, bytes.size() - offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::string("failed to write to standard output: ") + std::strerror(errno);
            }
            if (n == 0) return std::string("failed to write to standard output: no progress");
            offset += static_cast<std::size_t>(n);
        }
        return std::nullopt;
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> queue_;
    bool closed_ = false;
    std::atomic<bool> broken_{false};
    std::thread thread_;
};

class StdioPeer final : public Peer {
public:
    // Holds the writer weakly, so a peer kept by a handler does not keep the output open after the
    // service ends.
    explicit StdioPeer(std::weak_ptr<LineWriter> writer) : writer_(std::move(writer)) {}

    std::optional<std::string> notify(std::string_view method, std::string_view params_json) override {
        auto writer = writer_.lock();
        if (!writer) return std::string("the connection is closed");
        auto ticket = std::make_shared<LineWriter::Ticket>();
        if (!writer->write(notification_json(method, params_json), ticket)) {
            return std::string("the connection is closed");
        }
        // The strong reference is dropped before blocking, so the wait does not extend the
        // writer's lifetime; the ticket alone carries the result.
        writer.reset();
        std::unique_lock lock(ticket->mutex);
        ticket->done_cv.wait(lock, [&] { return ticket->done; });
        return ticket->error;
    }

private:
    std::weak_ptr<LineWriter> writer_;
};

enum class Handshake { Pending, Done, Failed };

}  // namespace

// State shared by the reader thread and the StdioService methods; mutex guards the handshake state
// and error, finished, failure and reason, and changed is signalled on every change to them.
struct StdioService::Impl : std::enable_shared_from_this<StdioService::Impl> {
    StdioOptions options;
    std::shared_ptr<Dispatcher> dispatcher;
    std::shared_ptr<LineWriter> writer;
    std::shared_ptr<Peer> peer;
    std::function<void()> on_handshake;
    std::function<void()> on_end;
    int wake[2] = {-1, -1};
    std::thread reader;

    std::mutex mutex;
    std::condition_variable changed;
    Handshake handshake = Handshake::Pending;
    std::string handshake_error;
    bool finished = false;
    std::optional<std::string> failure;
    QuitReason reason = QuitReason::Closed;

    void fail_handshake(std::string message) {
        std::lock_guard lock(mutex);
        handshake = Handshake::Failed;
        handshake_error = std::move(message);
        changed.notify_all();
    }

    bool handshake_done() {
        std::lock_guard lock(mutex);
        return handshake == Handshake::Done;
    }

    // Handles one line; returns false when reading must stop (the handshake failed).
    bool on_line(std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Trailing CR, spaces and tabs are trimmed first so that CRLF line ends parse; leading
        // whitespace is left for the JSON parser.
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) return true;  // a blank line carries no message

        IncomingMessage message = parse_message(line);
        if (auto* bad = std::get_if<InvalidMessage>(&message)) {
            log::debug(kTarget, "invalid message on standard input", {{"code", std::to_string(bad->code)}});
            // Invalid input gets its error answer but does not stop reading, even before the
            // handshake.
            writer->write(std::move(bad->answer_json));
            return true;
        }
        if (std::get_if<IncomingResponse>(&message)) return true;  // nothing was asked of the client
        if (auto* note = std::get_if<IncomingNotification>(&message)) {
            // Notifications that arrive before the handshake is done are dropped.
            if (handshake_done()) dispatcher->notify(*note);
            return true;
        }
        auto& request = std::get<IncomingRequest>(message);
        if (handshake_done()) {
            std::weak_ptr<LineWriter> out = writer;
            // The answer callback holds the writer weakly, so an answer that finishes after the
            // writer is gone is dropped.
            dispatcher->dispatch(
                std::move(request), peer, nullptr,
                [out](JsonPieces answer) {
                    if (auto w = out.lock()) w->write(joined(answer));
                },
                {});
            return true;
        }
        // Before the handshake, ping is answered inline on the reader thread and leaves the
        // handshake pending.
        if (request.method == "ping") {
            writer->write(dispatcher->run_inline(request, peer, nullptr));
            return true;
        }
        if (request.method != "initialize") {
            writer->write(error_json(request.id_json, kInvalidRequest,
                                     "Invalid Request: expected an initialize request first"));
            // Any other first request ends the session: its error answer is queued, the handshake
            // fails and reading stops.
            fail_handshake("MCP handshake failed: expected an initialize request, received \"" + request.method + "\"");
            return false;
        }
        auto ticket = std::make_shared<LineWriter::Ticket>();
        // initialize runs inline, and the reader waits until its answer is written, so that answer
        // comes before anything on_handshake sends and no further line is read before the
        // handshake is marked done.
        writer->write(dispatcher->run_inline(request, peer, nullptr), ticket);
        {
            std::unique_lock lock(ticket->mutex);
            ticket->done_cv.wait(lock, [&] { return ticket->done; });
        }
        if (on_handshake) on_handshake();
        std::lock_guard lock(mutex);
        handshake = Handshake::Done;
        changed.notify_all();
        return true;
    }

    // pending holds the bytes of a line not yet ended by a newline, and scanned marks how far they
    // have been searched, so each byte is searched once. Example: reading "ab" leaves scanned at
    // 2; then reading "c", a newline and "d" finds the newline at 3, handles "abc", erases four
    // bytes and leaves "d" with scanned at 1.
    void read_loop() {
        std::string pending;
        std::size_t scanned = 0;
        char chunk[kBufferSize];
        QuitReason why = QuitReason::Closed;
        std::optional<std::string> error;
        bool stop = false;
        while (!stop) {
            pollfd fds[2] = {{options.input_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // Waiting with no timeout on both descriptors lets cancel interrupt a reader that is
            // blocked waiting for input.
            int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                error = std::string("failed to wait for standard input: ") + std::strerror(errno);
                break;
            }
            // The wake-up pipe takes precedence, so a cancel ends reading even when input is ready
            // too.
            if (fds[1].revents != 0) {
                why = QuitReason::Cancelled;
                break;
            }
            if (fds[0].revents & POLLNVAL) {
                error = "failed to read standard input: it is not open";
                break;
            }
            ssize_t n = ::read(options.input_fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                error = std::string("failed to read standard input: ") + std::strerror(errno);
                break;
            }
            if (n == 0) {
                // At end of input, a last line without a newline is still handled.
                if (!pending.empty() && !on_line(pending)) stop = true;
                pending.clear();
                break;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t begin = 0;
            for (;;) {
                std::size_t nl = pending.find('\n', scanned);
                if (nl == std::string::npos) {
                    scanned = pending.size();
                    break;
                }
                if (!on_line(std::string_view(pending).substr(begin, nl - begin))) {
                    stop = true;
                    break;
                }
                begin = nl + 1;
                scanned = begin;
            }
            pending.erase(0, begin);
            scanned -= begin;
        }

        // Every request still running is answered before the output closes; the client has gone,
        // so none of them waits for anything more first.
        if (why == QuitReason::Cancelled) {
            dispatcher->cancel_all();
        } else {
            dispatcher->cut_short();
        }
        if (on_end) on_end();
        // wait_idle comes before close, so the answers of running requests are still queued and
        // written.
        dispatcher->wait_idle();
        writer->close();

        std::lock_guard lock(mutex);
        // A handshake still pending when reading ends becomes failed, so wait_for_handshake cannot
        // block forever; a handshake already failed by on_line keeps its own message.
        if (handshake == Handshake::Pending) {
            handshake = Handshake::Failed;
            handshake_error = error ? "MCP handshake failed: " + *error
                                    : why == QuitReason::Cancelled
                                          ? std::string("MCP handshake failed: the service was cancelled")
                                          : std::string("MCP handshake failed: the input ended before an initialize request");
        }
        failure = error;
        reason = why;
        finished = true;
        changed.notify_all();
    }
};

StdioService::StdioService(std::shared_ptr<Handler> handler, Executor executor, StdioOptions options, Executor quick,
                           Executor release)
    : impl_(std::make_shared<Impl>()) {
    impl_->options = options;
    impl_->dispatcher =
        std::make_shared<Dispatcher>(std::move(handler), std::move(executor), std::move(quick), std::move(release));
    impl_->writer = std::make_shared<LineWriter>(options.output_fd);
    impl_->peer = std::make_shared<StdioPeer>(impl_->writer);
    if (::pipe(impl_->wake) != 0) throw Error(std::string("failed to create the wake-up pipe: ") + std::strerror(errno));
}

// The reader is stopped through cancel and joined before the writer and the pipe are closed,
// because read_loop uses both.
StdioService::~StdioService() {
    if (impl_->reader.joinable()) {
        cancel();
        impl_->reader.join();
    }
    impl_->writer->close();
    for (int fd : impl_->wake)
        if (fd >= 0) ::close(fd);
}

void StdioService::start(std::function<void()> on_handshake, std::function<void()> on_end) {
    // A client that goes away must not end the process through SIGPIPE on the next write.
    std::signal(SIGPIPE, SIG_IGN);
    impl_->on_handshake = std::move(on_handshake);
    impl_->on_end = std::move(on_end);
    // The thread captures impl_ by value, which keeps Impl alive for as long as read_loop runs.
    impl_->reader = std::thread([impl = impl_] { impl->read_loop(); });
}

void StdioService::wait_for_handshake() {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->handshake != Handshake::Pending; });
    // Throws Error with the recorded message when the handshake failed, whether from a wrong first
    // request, a read error, cancellation or the end of input.
    if (impl_->handshake == Handshake::Failed) throw Error(impl_->handshake_error);
}

std::shared_ptr<Peer> StdioService::peer() const { return impl_->peer; }

// Blocks until the reader finishes. A read or poll failure is thrown as Error; otherwise the
// reason, Closed or Cancelled, is returned.
QuitReason StdioService::wait() {
    if (impl_->reader.joinable()) impl_->reader.join();
    std::lock_guard lock(impl_->mutex);
    if (impl_->failure) throw Error(*impl_->failure);
    return impl_->reason;
}

void StdioService::cancel() {
    char byte = 1;
    // One byte is written and the result is ignored; the reader sees the pipe become readable and
    // stops, and a byte written after it has finished is never read.
    [[maybe_unused]] ssize_t n = ::write(impl_->wake[1], &byte, 1);
}

}  // namespace vantrel::mcp

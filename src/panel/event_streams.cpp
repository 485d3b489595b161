/*
 * Serves the sessions and artifacts server-sent event streams. Each handler subscribes to a
 * broadcast channel, builds a body that sends a ping comment at the keep-alive interval, and
 * attaches a ChannelFeed that moves items from the subscription into the body one at a time. A
 * renderer turns each item into event text or skips it. The sessions stream starts with a full
 * snapshot and answers a lag with a fresh snapshot, while the artifacts stream filters by effort
 * and drops lag notices. Channel call-backs are posted to the I/O threads when a runtime exists.
 */
#include "panel/event_streams.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>
#include <mutex>

#include "core/log.hpp"
#include "http_server/query.hpp"
#include "platform/runtime.hpp"
#include "serde/write.hpp"

namespace vantrel::panel {

using http_server::BodyStream;
using http_server::Request;
using http_server::Responder;
using http_server::Response;
using http_server::last_query_value;
using http_server::parse_query;
using state::SessionEvent;
using state::SessionRegistered;
using state::SessionRegistry;
using state::SessionSnapshot;
using state::collect_session_snapshots;
using state::serialize_session_event;
using state::session_event_type;
using state::write_session_snapshot_list;

namespace {

constexpr std::string_view kTarget = "vantrel_tool::http_server";
// A line that starts with ":" is an SSE comment, which clients ignore, so the ping carries no
// event.
constexpr std::string_view kKeepAlive = ": ping\n\n";

using Post = std::function<void(std::function<void()>)>;

// Work the channel hands over runs on the I/O threads, never on the sender's thread.
Post io_poster(const state::SharedState& state) {
    if (state->runtime) {
        return [io = &state->runtime->io()](std::function<void()> work) { boost::asio::post(*io, std::move(work)); };
    }
    // Without a runtime, the work runs at once on whatever thread the channel calls back on.
    return [](std::function<void()> work) { work(); };
}

// Feeds one subscription into one event-stream body: it takes an item off the subscription only
// when the body has written what it was given before, renders it, and otherwise asks the channel
// to call it back. It ends the body when the channel closes and lets go of the subscription when
// the body ends.
template <class Channel, class Render>
class ChannelFeed : public std::enable_shared_from_this<ChannelFeed<Channel, Render>> {
public:
    ChannelFeed(typename Channel::Receiver receiver, Render render, std::shared_ptr<BodyStream> body, Post post)
        : receiver_(std::move(receiver)), render_(std::move(render)), body_(std::move(body)), post_(std::move(post)) {}

    void start() {
        // The end call-back holds the feed weakly. The writable call-back holds it strongly, and
        // that reference, stored in the body, keeps the feed alive after feed() returns.
        std::weak_ptr<ChannelFeed> weak = this->shared_from_this();
        body_->on_end([weak] {
            if (auto self = weak.lock()) self->end();
        });
        body_->on_writable([self = this->shared_from_this()] { self->writable(); });
    }

private:
    void writable() {
        std::lock_guard lock(mutex_);
        // The body has written out what it was given, so one more event may be pulled.
        wanted_ = true;
        fill();
    }

    void ready() {
        std::lock_guard lock(mutex_);
        // Clearing the flag lets fill() register a new call-back if the channel turns out to be
        // empty again.
        waiting_ = false;
        fill();
    }

    void end() {
        std::optional<typename Channel::Receiver> dropped;  // released after the lock
        std::lock_guard lock(mutex_);
        // ended_ stops fill() from using receiver_, which is empty from here on.
        ended_ = true;
        // Because dropped is declared before the guard, it is destroyed after the guard unlocks.
        if (receiver_) dropped.emplace(std::move(*receiver_));
        receiver_.reset();
    }

    // Called with the lock held.
    void fill() {
        // At most one event is in flight: sending clears wanted_, and the loop stops until the
        // body's next writable call-back.
        while (!ended_ && wanted_) {
            auto item = receiver_->try_recv();
            if (!item) {
                // waiting_ ensures that repeated empty reads register only one call-back at a
                // time.
                if (!waiting_) {
                    waiting_ = true;
                    std::weak_ptr<ChannelFeed> weak = this->shared_from_this();
                    // The call-back holds the feed weakly and goes through post_, so the channel
                    // does not keep an ended feed alive, and with a runtime ready() runs on the
                    // I/O threads.
                    receiver_->notify_when_ready([weak, post = post_] {
                        post([weak] {
                            if (auto self = weak.lock()) self->ready();
                        });
                    });
                }
                return;
            }
            // A closed channel ends the body, and ended_ then keeps any later call-back from
            // reading again.
            if (std::holds_alternative<platform::Closed>(*item)) {
                ended_ = true;
                body_->close();
                return;
            }
            // An item the renderer skips (nullopt) leaves wanted_ set, so the loop goes straight
            // on to the next item.
            if (std::optional<std::string> event = render_(*item)) {
                wanted_ = false;
                body_->send(std::move(*event));
            }
        }
    }

    // Recursive: without an I/O context to post to, the channel's call-back runs at once, inside
    // fill(), when an item arrived in the meantime.
    std::recursive_mutex mutex_;
    // This is optional so that end() can give up the subscription while the feed itself lives on
    // in pending call-backs.
    std::optional<typename Channel::Receiver> receiver_;
    Render render_;
    std::shared_ptr<BodyStream> body_;
    Post post_;
    bool wanted_ = false;   // the body has written everything: the next event may go
    bool waiting_ = false;  // the channel will call back
    // Set by end() or by a closed channel; once it is set, fill() does nothing.
    bool ended_ = false;
};

template <class Channel, class Render>
void feed(typename Channel::Receiver receiver, Render render, const std::shared_ptr<BodyStream>& body, Post post) {
    // The feed is not kept here; start() gives its ownership to the body's call-backs.
    auto feed = std::make_shared<ChannelFeed<Channel, Render>>(std::move(receiver), std::move(render), body,
                                                               std::move(post));
    feed->start();
}

std::shared_ptr<BodyStream> event_body(std::chrono::milliseconds keep_alive) {
    auto body = std::make_shared<BodyStream>();
    body->keep_alive(keep_alive, std::string(kKeepAlive));
    return body;
}

std::vector<SessionSnapshot> copy_snapshots(state::AppState& state) {
    // The registry is read under its lock and the snapshots are copied out, so rendering runs
    // without holding the lock.
    return state.sessions.lock([](const SessionRegistry& registry) { return collect_session_snapshots(registry); });
}

}  // namespace

std::string sse_event(std::string_view name, std::string_view data) {
    std::string out;
    // The 16 covers the fixed text: "event: " (7), "\ndata: " (7) and "\n\n" (2). For the name "x"
    // and the data "{}", the result is "event: x\ndata: {}\n\n".
    out.reserve(name.size() + data.size() + 16);
    out.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
    return out;
}

SessionEventRenderer::SessionEventRenderer(state::SharedState state, std::unordered_set<std::string> reported)
    : state_(std::move(state)), reported_session_ids_(std::move(reported)) {}

std::optional<std::string> SessionEventRenderer::operator()(const state::SessionEventChannel::Received& item) {
    if (const auto* lagged = std::get_if<platform::Lagged>(&item)) {
        // A lagging subscriber has missed events, so the whole session state is sent again
        // instead.
        log::warn(kTarget, "SSE subscriber lagged by " + std::to_string(lagged->missed) + " events; sending re-snapshot");
        std::vector<SessionSnapshot> snapshots = copy_snapshots(*state_);
        // The ids are added so that registrations queued before this re-snapshot, which it already
        // shows, are dropped once, as after the first snapshot.
        for (const auto& s : snapshots) reported_session_ids_.insert(s.session_id);
        try {
            return sse_event("session_snapshot", write_session_snapshot_list(snapshots));
        } catch (const std::exception&) {
            // A re-snapshot that cannot be serialized is skipped without a log line, and the
            // stream goes on with later events.
            return std::nullopt;
        }
    }
    const auto& event = std::get<SessionEvent>(item);
    if (const auto* registered = std::get_if<SessionRegistered>(&event)) {
        // erase both tests for the id and clears it, so each reported registration is skipped only
        // once; a later registration under the same id goes out.
        if (reported_session_ids_.erase(registered->snapshot.session_id) > 0) return std::nullopt;
    }
    try {
        return sse_event(session_event_type(event), serialize_session_event(event));
    } catch (const std::exception& e) {
        log::warn(kTarget, std::string("Failed to serialize session event: ") + e.what());
        return std::nullopt;
    }
}

ArtifactEventRenderer::ArtifactEventRenderer(std::string effort_filter) : effort_filter_(std::move(effort_filter)) {}

std::optional<std::string> ArtifactEventRenderer::operator()(const state::ArtifactEventChannel::Received& item) {
    if (const auto* lagged = std::get_if<platform::Lagged>(&item)) {
        log::warn(kTarget, "artifact SSE subscriber lagged by " + std::to_string(lagged->missed) + " events");
        // Missed artifact events are not sent again; the stream just continues.
        return std::nullopt;
    }
    const auto& event = std::get<state::ArtifactEvent>(item);
    // An empty filter passes every event; otherwise only events with that effort_id go out.
    if (!effort_filter_.empty() && event.effort_id != effort_filter_) return std::nullopt;
    try {
        return sse_event(event.event_type, serde::to_text(event));
    } catch (const std::exception& e) {
        log::warn(kTarget, std::string("Failed to serialize artifact event: ") + e.what());
        return std::nullopt;
    }
}

void sessions_sse(const state::SharedState& state, const Request&, Responder respond,
                  std::chrono::milliseconds keep_alive) {
    // Subscribing before the snapshot loses no change made in between; a registration the
    // snapshot already shows is then dropped once by the renderer.
    auto receiver = state->session_events->subscribe();
    std::vector<SessionSnapshot> snapshots = copy_snapshots(*state);
    std::unordered_set<std::string> reported;
    for (const auto& s : snapshots) reported.insert(s.session_id);

    auto body = event_body(keep_alive);
    try {
        // The snapshot is queued on the body before the feed starts, so it is the first event the
        // client gets; if it cannot be serialized, the stream starts without it.
        body->send(sse_event("session_snapshot", write_session_snapshot_list(snapshots)));
    } catch (const std::exception& e) {
        log::warn(kTarget, std::string("Failed to serialize session snapshot: ") + e.what());
    }
    feed<state::SessionEventChannel>(std::move(receiver), SessionEventRenderer(state, std::move(reported)), body,
                                     io_poster(state));
    respond(Response::event_stream(body));
}

void artifacts_sse(const state::SharedState& state, const Request& request, Responder respond,
                   std::chrono::milliseconds keep_alive) {
    // When the query has no effort_id, the filter is empty and every artifact event is sent.
    std::string filter = last_query_value(parse_query(request.query), "effort_id").value_or("");
    auto receiver = state->artifact_events->subscribe();
    auto body = event_body(keep_alive);
    feed<state::ArtifactEventChannel>(std::move(receiver), ArtifactEventRenderer(std::move(filter)), body,
                                      io_poster(state));
    respond(Response::event_stream(body));
}

}  // namespace vantrel::panel

/*
 * Reaps expired sessions once a period and on demand. A Sweep owns a timer on the runtime's io
 * context; each tick rearms the timer before posting one pass to the control lane. Its shared
 * ownership, captured by both the wait and the posted pass, keeps it alive while either is
 * pending. remove_expired_sessions is shared with the list route. It gathers and extracts expired
 * records under the registry lock, then closes their connections and announces their removal with
 * the lock released.
 */
#include "panel/session_sweep.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include "core/log.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "state/session_socket.hpp"

namespace vantrel::panel {

using state::Instant;
using state::SessionDeregistered;
using state::SessionEvent;
using state::SessionRegistry;
using state::close_session_socket;
using state::instant_of;
using state::is_session_expired;
using state::parse_rfc3339;

namespace {

constexpr std::string_view kTarget = "vantrel_tool::http_server";
// One pass every 60 seconds.
constexpr std::chrono::seconds kPeriod{60};

struct Sweep : std::enable_shared_from_this<Sweep> {
    state::SharedState state;
    boost::asio::steady_timer timer;
    // Closing the connections of expired sessions waits, each close bounded: it runs on the
    // control lane, never behind tool bodies or panel routes over the backend.
    platform::BlockingPool& lane;

    Sweep(state::SharedState s, platform::Runtime& runtime)
        : state(std::move(s)), timer(runtime.io()), lane(runtime.control()) {}

    // Rearming before posting keeps the timer running even while a pass is still busy. Any error
    // on the wait, such as a cancel, ends the chain of ticks.
    void tick() {
        // A late tick moves the schedule on: the next one is a full period after this one.
        timer.expires_after(kPeriod);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->tick();
        });
        // The pass runs on the control lane, not on the io thread, because it blocks on connection
        // closes.
        lane.post([self = shared_from_this()] {
            sweep_expired_sessions(*self->state, instant_of(std::chrono::system_clock::now()));
        });
    }
};

}  // namespace

std::vector<std::string> remove_expired_sessions(state::AppState& state, Instant now, bool warn_unparseable) {
    std::vector<std::string> expired;
    std::vector<std::shared_ptr<socketio_client::SocketClient>> sockets;
    state.sessions.lock([&](SessionRegistry& registry) {
        for (const auto& [id, record] : registry) {
            // A record whose expires_at does not parse is skipped, so it is never reaped. The
            // warning is logged only when asked, which the sweep does and the list route does not.
            if (record.expires_at && !parse_rfc3339(*record.expires_at)) {
                if (warn_unparseable) {
                    log::warn(kTarget, "session sweep: unparseable expires_at — session will not be reaped",
                              {{"session_id", id}, {"expires_at", *record.expires_at}});
                }
                continue;
            }
            if (is_session_expired(now, record)) expired.push_back(id);
        }
        // Removal is a second loop because extracting entries inside the range-for would
        // invalidate its iterator.
        for (const auto& id : expired) {
            auto node = registry.extract(id);
            if (node && node.mapped().socket) sockets.push_back(std::move(node.mapped().socket));
        }
    });
    // The closes run after the lock is released, so other registry users never wait behind them.
    for (auto& socket : sockets) close_session_socket(std::move(socket));
    for (const auto& id : expired) state.session_events->send(SessionEvent{SessionDeregistered{id}});
    return expired;
}

std::size_t sweep_expired_sessions(state::AppState& state, Instant now) {
    std::vector<std::string> expired = remove_expired_sessions(state, now, true);
    if (!expired.empty()) log::info(kTarget, "expired agent sessions reaped", {{"count", std::to_string(expired.size())}});
    return expired.size();
}

void spawn_session_sweep(const state::SharedState& state, platform::Runtime& runtime) {
    auto sweep = std::make_shared<Sweep>(state, runtime);
    // The first pass is posted to the io context at once, and the call returns without waiting for
    // it.
    boost::asio::post(runtime.io(), [sweep] { sweep->tick(); });
}

}  // namespace vantrel::panel

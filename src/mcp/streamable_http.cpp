/*
 * Serves MCP sessions over one HTTP endpoint. handle routes each request by method: POST parses
 * one JSON-RPC message and either opens a session (initialize without a session header), runs a
 * request through an Exchange that answers it, or hands a notification to the session's
 * Dispatcher; GET opens a Session's own event stream; DELETE stops and forgets a session. Impl's
 * mutex guards the session map and the cancelled flag, each Session's mutex its stream, queue and
 * exchanges, and each Exchange's mutex its single answer. A RequestPeer sends a handler's
 * notifications to its Exchange while that is open and to the Session afterwards.
 */
#include "mcp/streamable_http.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/log.hpp"
#include "mcp/dispatcher.hpp"
#include "mcp/handler.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/peer.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::mcp {
namespace {

using http_server::BodyStream;
using http_server::HeaderList;
using http_server::Request;
using http_server::Responder;
using http_server::Response;

constexpr std::string_view kTarget = "vantrel_tool::mcp";
constexpr std::string_view kSessionHeader = "mcp-session-id";
constexpr std::string_view kVersionHeader = "mcp-protocol-version";

// Protocol revisions a client may name in the MCP-Protocol-Version header.
constexpr std::string_view kKnownVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "2024-10-07"};

// Frames one JSON text as a server-sent event of type message; the reserve covers the 23 fixed
// characters, so {"a":1} becomes "event: message", a newline, "data: {"a":1}" and a blank line.
std::string sse_message(std::string_view json) {
    std::string out;
    out.reserve(json.size() + 24);
    out.append("event: message\ndata: ");
    out.append(json);
    out.append("\n\n");
    return out;
}

// An error answer tied to no request, hence the id null; used for HTTP-level refusals such as 400,
// 406, 409 and 503.
Response rpc_error(unsigned status, int code, std::string_view message) {
    return Response::json(status, error_json("null", code, message));
}

// A random UUID in its 36-character text form, from a new generator on each call.
std::string new_session_id() {
    boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
}

bool accepts_event_stream(const Request& request) {
    auto accept = request.header("accept");
    if (!accept) return false;
    return accept->find("text/event-stream") != std::string_view::npos || accept->find("*/*") != std::string_view::npos;
}

// Each stream first carries a retry field in milliseconds, "retry: 3000" with the default
// settings, and then sends the ": ping" comment per settings.keep_alive.
std::shared_ptr<BodyStream> open_stream(const StreamableHttpSettings& settings) {
    auto stream = std::make_shared<BodyStream>();
    stream->keep_alive(settings.keep_alive, ": ping\n\n");
    stream->send("retry: " + std::to_string(settings.retry.count()) + "\n\n");
    return stream;
}

class Session;

// An executor that runs the work at once on the calling thread.
void run_here(std::function<void()> work) { work(); }

// Without a blocking executor every request runs inline, as the Dispatcher's main executor with no
// quick one; with one, requests that may wait go to it and the rest run inline as the quick
// executor.
std::shared_ptr<Dispatcher> make_dispatcher(std::shared_ptr<Handler> handler, const Executor& blocking,
                                            const Executor& release) {
    if (!blocking) return std::make_shared<Dispatcher>(std::move(handler), run_here, Executor(), release);
    return std::make_shared<Dispatcher>(std::move(handler), blocking, run_here, release);
}

// One POST that carries a request: answered with JSON, or with an event stream once a
// notification has to go before the answer.
class Exchange {
public:
    // extra holds headers added to whichever answer goes out, such as the session id on the
    // initialize answer.
    Exchange(Responder respond, HeaderList extra, StreamableHttpSettings settings)
        : respond_(std::move(respond)), extra_(std::move(extra)), settings_(settings) {}

    // A notification related to the request; false when the exchange is over.
    std::optional<bool> send_related(const std::string& frame) {
        std::lock_guard lock(mutex_);
        if (done_) return std::nullopt;
        // The first related notification commits the response to an event stream: the headers go
        // out now, so the answer can only follow as an event.
        if (!stream_) {
            stream_ = open_stream(settings_);
            respond_(Response::event_stream(stream_, extra_));
        }
        // False when the stream has ended; the nullopt above instead tells RequestPeer to fall
        // back to the session's stream.
        return stream_->send(frame);
    }

    // done_ lets deliver, drop and abort answer the HTTP request at most once between them,
    // whichever runs first; later calls do nothing.
    void deliver(JsonPieces answer) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        if (stream_) {
            // On a stream the answer is the last event, and closing the stream ends the POST's
            // response.
            stream_->send(sse_message(joined(answer)));
            stream_->close();
        } else {
            Response response = Response::json(200, std::move(answer));
            for (const auto& h : extra_) response.headers.push_back(h);
            respond_(std::move(response));
        }
    }

    // The request was cancelled: no answer is sent for it.
    void drop() {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        if (stream_) {
            stream_->close();
        } else {
            // Nothing has been sent yet, so the POST is closed with 202 and no body.
            respond_(Response::empty(202));
        }
    }

    // The session stopped before the answer.
    void abort() {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        // With a stream open the stream just ends; otherwise a 503 JSON-RPC error stands in for
        // the answer.
        if (stream_) {
            stream_->close();
        } else {
            respond_(rpc_error(503, kInternalError, "Service Unavailable: the session has stopped"));
        }
    }

private:
    std::mutex mutex_;
    Responder respond_;
    HeaderList extra_;
    StreamableHttpSettings settings_;
    std::shared_ptr<BodyStream> stream_;
    bool done_ = false;
};

// A session's shared state: one Dispatcher around the factory's handler, the GET stream, the
// frames waiting for it and the exchanges still open. Once stopped it refuses new messages and
// aborts new exchanges.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::string id, std::shared_ptr<Handler> handler, StreamableHttpSettings settings, const Executor& blocking,
            const Executor& release)
        : id_(std::move(id)), settings_(settings), dispatcher_(make_dispatcher(std::move(handler), blocking, release)) {}

    const std::string& id() const { return id_; }
    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }

    // A message not tied to a request: on the GET stream, or queued until one opens.
    std::optional<std::string> send_standalone(const std::string& frame) {
        // Returns nullopt when the frame was sent or queued, otherwise the reason as text.
        std::lock_guard lock(mutex_);
        if (stopped_) return std::string("the session has ended");
        // When the GET stream refuses the frame or none is open, the frame is queued up to
        // queue_capacity; with the default 16 the seventeenth waiting frame is refused.
        if (standalone_ && standalone_->send(frame)) return std::nullopt;
        if (queued_.size() >= settings_.queue_capacity) {
            return "the session's message queue is full (" + std::to_string(settings_.queue_capacity) + " messages)";
        }
        queued_.push_back(frame);
        return std::nullopt;
    }

    // Opens the session's own event stream; nullopt when one is already open.
    std::optional<std::shared_ptr<BodyStream>> open_standalone() {
        std::shared_ptr<BodyStream> stream;
        {
            std::lock_guard lock(mutex_);
            // A stopped session yields an empty pointer rather than nullopt, which get turns into
            // 404.
            if (stopped_) return std::shared_ptr<BodyStream>();
            // An ended stream that on_end has not cleared yet counts as closed and is replaced.
            if (standalone_ && !standalone_->ended()) return std::nullopt;
            stream = open_stream(settings_);
            // Frames queued while no stream was open go out first, in order, before anything sent
            // later.
            while (!queued_.empty()) {
                stream->send(std::move(queued_.front()));
                queued_.pop_front();
            }
            standalone_ = stream;
        }
        // The callback holds the session weakly, so the stream it is attached to does not keep the
        // session alive; it takes mutex_ itself, so it is attached after the lock is released.
        std::weak_ptr<Session> weak = weak_from_this();
        BodyStream* raw = stream.get();
        stream->on_end([weak, raw] {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                // Only the stream that ended is cleared; a newer stream that has replaced it
                // stays.
                if (self->standalone_.get() == raw) self->standalone_.reset();
            }
        });
        return stream;
    }

    // Finished exchanges are pruned on each call, as the list holds only weak pointers; the
    // dispatch callbacks are what keep an exchange alive.
    std::shared_ptr<Exchange> add_exchange(Responder respond, HeaderList extra) {
        auto exchange = std::make_shared<Exchange>(std::move(respond), std::move(extra), settings_);
        std::lock_guard lock(mutex_);
        std::erase_if(exchanges_, [](const std::weak_ptr<Exchange>& e) { return e.expired(); });
        exchanges_.push_back(exchange);
        // An exchange added after stop is answered 503 at once, so its POST is not left open.
        if (stopped_) exchange->abort();
        return exchange;
    }

    // Runs once. The state is taken out under the lock and acted on after it, since abort, close
    // and cancel_all answer requests or end streams; queued frames are discarded. stop does not
    // touch Impl's session map.
    void stop() {
        std::shared_ptr<BodyStream> standalone;
        std::vector<std::weak_ptr<Exchange>> exchanges;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            standalone.swap(standalone_);
            exchanges.swap(exchanges_);
            queued_.clear();
        }
        // The open requests are answered first, so their work seeing the cancellation cannot
        // answer them otherwise.
        for (auto& weak : exchanges)
            if (auto e = weak.lock()) e->abort();
        if (standalone) standalone->close();
        dispatcher_->cancel_all();
    }

private:
    std::string id_;
    StreamableHttpSettings settings_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::mutex mutex_;
    std::shared_ptr<BodyStream> standalone_;
    std::deque<std::string> queued_;
    std::vector<std::weak_ptr<Exchange>> exchanges_;
    // Set by stop and never cleared; every path that would send, queue or register checks it.
    bool stopped_ = false;
};

// The client as one request's handler sees it: notifications go on the request's own stream
// while it is open, and to the session's stream afterwards.
class RequestPeer final : public Peer {
public:
    // Both pointers are weak, so a handler that keeps its peer keeps neither the session nor the
    // exchange alive.
    RequestPeer(std::weak_ptr<Session> session, std::weak_ptr<Exchange> exchange)
        : session_(std::move(session)), exchange_(std::move(exchange)) {}

    // A live exchange that has not answered takes the frame on its stream; once it has answered
    // (nullopt from send_related) or is gone, the frame goes to the session's GET stream or queue.
    // A request stream that has ended is reported as an error rather than falling back.
    std::optional<std::string> notify(std::string_view method, std::string_view params_json) override {
        std::string frame = sse_message(notification_json(method, params_json));
        if (auto exchange = exchange_.lock()) {
            if (auto sent = exchange->send_related(frame)) {
                if (*sent) return std::nullopt;
                return std::string("the request's event stream has ended");
            }
        }
        if (auto session = session_.lock()) return session->send_standalone(frame);
        return std::string("the session has ended");
    }

private:
    std::weak_ptr<Session> session_;
    std::weak_ptr<Exchange> exchange_;
};

}  // namespace

// The service's state, owned by StreamableHttpService and held weakly by the HTTP handler; mutex
// guards sessions and cancelled.
struct StreamableHttpService::Impl : std::enable_shared_from_this<StreamableHttpService::Impl> {
    Factory factory;
    StreamableHttpSettings settings;
    Executor blocking;
    Executor release;
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
    // Set by cancel and never cleared; post checks it both before and after building a session.
    bool cancelled = false;

    std::shared_ptr<Session> find(std::string_view id) {
        std::lock_guard lock(mutex);
        auto it = sessions.find(std::string(id));
        return it == sessions.end() ? nullptr : it->second;
    }

    static Response not_found() { return Response::text(404, std::string(kSessionNotFoundBody)); }

    // The session named by the request, or the answer to give instead.
    std::variant<std::shared_ptr<Session>, Response> session_of(const Request& request) {
        auto id = request.header(kSessionHeader);
        // The checks run in this order: a missing Mcp-Session-Id gives 400, an unknown id 404,
        // then an MCP-Protocol-Version header outside kKnownVersions 400. A missing version header
        // is accepted, so "2025-06-18" or no header pass while "2025-01-01" fails.
        if (!id) return rpc_error(400, kInvalidRequest, "Bad Request: the Mcp-Session-Id header is required");
        auto session = find(*id);
        if (!session) return not_found();
        if (auto version = request.header(kVersionHeader)) {
            bool known = false;
            for (auto v : kKnownVersions) known = known || *version == v;
            if (!known) {
                return rpc_error(400, kInvalidRequest,
                                 "Bad Request: unsupported MCP-Protocol-Version: " + std::string(*version));
            }
        }
        return session;
    }

    // The request's Exchange answers the POST, its RequestPeer routes the handler's notifications,
    // and the HTTP headers are copied for the handler. Each callback holds the exchange until the
    // Dispatcher either answers (deliver) or drops the request after cancellation (drop).
    void run_request(const std::shared_ptr<Session>& session, IncomingRequest request, const Request& http,
                     Responder respond, HeaderList extra) {
        auto exchange = session->add_exchange(std::move(respond), std::move(extra));
        auto peer = std::make_shared<RequestPeer>(session, exchange);
        auto headers = std::make_shared<const HeaderList>(http.headers);
        std::weak_ptr<Exchange> weak = exchange;
        session->dispatcher()->dispatch(
            std::move(request), std::move(peer), std::move(headers),
            [exchange](JsonPieces answer) { exchange->deliver(std::move(answer)); }, [exchange] { exchange->drop(); });
    }

    // A malformed body is answered 400 with the error that parse_message built. Only initialize
    // without a session header opens a session; anything else, including initialize with a header,
    // must name a live session.
    void post(Request request, Responder respond) {
        IncomingMessage message = parse_message(request.body);
        if (auto* bad = std::get_if<InvalidMessage>(&message)) {
            return respond(Response::json(400, std::move(bad->answer_json)));
        }
        auto* call = std::get_if<IncomingRequest>(&message);
        if (call && call->method == "initialize" && !request.header(kSessionHeader)) {
            std::shared_ptr<Session> session;
            {
                std::lock_guard lock(mutex);
                // cancelled is checked again after the session is built, because factory runs
                // outside the lock and cancel may land in between; a session built too late is
                // stopped instead of registered.
                if (cancelled) return respond(rpc_error(503, kInternalError, "Service Unavailable: the server is stopping"));
            }
            session = std::make_shared<Session>(new_session_id(), factory(), settings, blocking, release);
            {
                std::lock_guard lock(mutex);
                if (cancelled) {
                    session->stop();
                    return respond(rpc_error(503, kInternalError, "Service Unavailable: the server is stopping"));
                }
                sessions.emplace(session->id(), session);
            }
            log::debug(kTarget, "MCP session opened", {{"mcp_session_id", session->id()}});
            // The client learns the new id only from the initialize answer, through the exchange's
            // extra headers.
            HeaderList extra = {{"mcp-session-id", session->id()}};
            return run_request(session, std::move(*call), request, std::move(respond), std::move(extra));
        }
        auto found = session_of(request);
        if (auto* answer = std::get_if<Response>(&found)) return respond(std::move(*answer));
        auto session = std::get<std::shared_ptr<Session>>(std::move(found));
        if (call) return run_request(session, std::move(*call), request, std::move(respond), {});
        // A notification goes to the dispatcher; it, and any other valid message that is not a
        // request, gets 202 with no body.
        if (auto* note = std::get_if<IncomingNotification>(&message)) session->dispatcher()->notify(*note);
        respond(Response::empty(202));
    }

    // The Accept check comes before the session lookup, so a bad Accept gives 406 even for an
    // unknown session. open_standalone's outcomes map to 409 when a stream is already open, 404
    // when the session has stopped meanwhile, and the stream itself otherwise.
    void get(const Request& request, Responder respond) {
        if (!accepts_event_stream(request)) {
            return respond(rpc_error(406, kInvalidRequest, "Not Acceptable: the client must accept text/event-stream"));
        }
        auto found = session_of(request);
        if (auto* answer = std::get_if<Response>(&found)) return respond(std::move(*answer));
        auto session = std::get<std::shared_ptr<Session>>(std::move(found));
        auto stream = session->open_standalone();
        if (!stream) {
            return respond(rpc_error(409, kInvalidRequest, "Conflict: the session's event stream is already open"));
        }
        if (!*stream) return respond(not_found());
        respond(Response::event_stream(std::move(*stream), {{"mcp-session-id", session->id()}}));
    }

    // The session leaves the map before it is stopped, so no later request can find it while its
    // exchanges are aborted and its work cancelled.
    void remove(const Request& request, Responder respond) {
        auto found = session_of(request);
        if (auto* answer = std::get_if<Response>(&found)) return respond(std::move(*answer));
        auto session = std::get<std::shared_ptr<Session>>(std::move(found));
        {
            std::lock_guard lock(mutex);
            sessions.erase(session->id());
        }
        session->stop();
        log::debug(kTarget, "MCP session closed", {{"mcp_session_id", session->id()}});
        // Letting go of the session never waits here: its handler, whose release may, goes to
        // the release executor with the session's dispatcher.
        session.reset();
        respond(Response::empty(200));
    }

    // Any other method gets 405, with an Allow header naming the three that are served.
    void handle(Request request, Responder respond) {
        if (request.method == "POST") return post(std::move(request), std::move(respond));
        if (request.method == "GET") return get(request, std::move(respond));
        if (request.method == "DELETE") return remove(request, std::move(respond));
        Response answer = Response::empty(405);
        answer.set_header("allow", "GET, POST, DELETE");
        respond(std::move(answer));
    }
};

StreamableHttpService::StreamableHttpService(Factory factory, StreamableHttpSettings settings, Executor blocking,
                                             Executor release)
    : impl_(std::make_shared<Impl>()) {
    impl_->factory = std::move(factory);
    impl_->settings = settings;
    impl_->blocking = std::move(blocking);
    impl_->release = std::move(release);
}

// Destruction cancels, so every session is stopped even while the HTTP server still holds the
// handler.
StreamableHttpService::~StreamableHttpService() { cancel(); }

http_server::Handler StreamableHttpService::handler() {
    // The handler holds Impl weakly: once the service is gone it answers 503 instead of keeping
    // the sessions alive.
    std::weak_ptr<Impl> weak = impl_;
    return [weak](Request request, Responder respond) {
        auto impl = weak.lock();
        if (!impl) return respond(rpc_error(503, kInternalError, "Service Unavailable: the server is stopping"));
        impl->handle(std::move(request), std::move(respond));
    };
}

// A second call finds the map empty and stops nothing. Sessions are stopped outside the lock,
// since stopping answers requests and cancels work.
void StreamableHttpService::cancel() {
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->cancelled = true;
        sessions.swap(impl_->sessions);
    }
    for (auto& [id, session] : sessions) session->stop();
}

std::size_t StreamableHttpService::session_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.size();
}

}  // namespace vantrel::mcp

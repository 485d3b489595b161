/*
 * Creates the per-connection server values: a random UUID id, the shared state, a user-context
 * cell and a SessionGuard holding the id and state. HTTP sessions get a fresh context and are
 * registered in the shared state before the value exists. The standard-input connection takes the
 * state's own context and registers nothing. server_factory captures the state, so the transport
 * can make one value per session.
 */
#include "server/instances.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "core/error.hpp"
#include "state/session_tasks.hpp"

namespace vantrel::server {

using state::SessionGuard;
using state::VantrelServer;
using state::register_mcp_session;
using state::register_session_context;

std::string new_session_id() {
    try {
        boost::uuids::random_generator generate;
        return boost::uuids::to_string(generate());
    } catch (const std::exception& e) {
        throw Error(std::string("could not retrieve random bytes for uuid: ") + e.what());
    }
}

VantrelServer make_server_instance(state::SharedState state) {
    std::string id = new_session_id();
    // Both registrations happen before the value exists, so the clean-up of the last copy
    // always finds them.
    register_mcp_session(id, *state);
    state::UserContextCell context;
    register_session_context(id, *state, context);
    auto guard = std::make_shared<SessionGuard>(id, state);
    return VantrelServer{std::move(id), std::move(state), std::move(context), std::move(guard)};
}

VantrelServer make_stdio_server_instance(state::SharedState state) {
    state::UserContextCell context = state->user_context;
    std::string id = new_session_id();
    auto guard = std::make_shared<SessionGuard>(id, state);
    return VantrelServer{std::move(id), std::move(state), std::move(context), std::move(guard)};
}

std::function<VantrelServer()> server_factory(state::SharedState state) {
    // The lambda owns its copy of the shared state, so the state outlives the factory's caller for
    // as long as the factory exists.
    return [state = std::move(state)] { return make_server_instance(state); };
}

}  // namespace vantrel::server

#pragma once
// Tools that exist only in test builds, for driving the server core and the transports before
// the catalogue is there:
// - echo {text}: answers the text;
// - sleep {ms}: waits, stopping early when the call is cancelled; answers "slept" or "cancelled";
// - rendezvous {group, count}: waits until `count` calls of the same group are running at once
//   (at most 10 s); answers "met" or "alone";
// - set_effort {effort_id} / get_effort: write and read the session's active effort id;
// - notify_list_changed: sends the tools-list-changed notice, then answers "notified";
// - log_message {text}: sends notifications/message to the calling client, then answers "logged";
// - stuck {text}: sends the text to the calling client as log_message does, then holds its
//   thread until the process ends, whatever happens (its cancellation included);
// - fail {code, message}: raises that protocol error;
// - stats: {"cancelled": how many sleep calls saw their cancellation, "sleeping": how many
//   sleep calls have started}.

#include "state/tool_table.hpp"

namespace vantrel::testing {

void register_test_tools(state::ToolTable& table);

}  // namespace vantrel::testing

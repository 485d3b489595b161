# The rooms of src/ and their order, from the top down. A file of one room may include headers of
# its own room and of the rooms below it, never of a room above it: the libraries at the bottom
# know nothing of the product above them, and the state knows no room that uses it.
#
#   cmake -DSOURCE_DIR=<src> -P tests/layering/check.cmake
#
# lists every "#include" that points up the order (and any file or include that names no room
# of the list) and fails when there is one.
set(VANTREL_ROOMS
  # entry
  app               # start-up, command line, transports, main
  # service
  server            # the MCP service: request handling, initialize, server values per session
  panel             # the local panel: routes, event streams, session sweep, local secret
  # product
  tools             # the tool families and the routers that list them
  toolkit           # what every tool is built with: binding, call, errors, answers, credentials
  realtime          # the workspace and agent-session channels and their event handlers
  telemetry         # task metrics sent to the cloud
  otel              # PostHog egress and the OTLP logs intake
  # state
  state             # AppState and the services several rooms share
  # ground
  api               # the backend client and its records
  db                # the SQLite store
  config            # the settings: defaults, config.toml, environment, version
  # libraries
  socketio_client   # Engine.IO / Socket.IO client
  mcp               # MCP protocol layer: JSON-RPC, dispatcher, stdio and streamable HTTP
  http_server       # HTTP/1.1 server, router, request guards
  serde             # record descriptions: decoder, writer, schema, log form
  core              # errors and logging
  platform          # runtime threads, cells, channels, clock, child processes, text
)

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -P check.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(tree "${SOURCE_DIR}" NAME)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()

# The room that a path below the tree lies in (its first folder) and the room's place in the
# order, -1 when the order has no such room.
function(room_of path out_room out_place)
  string(REGEX MATCH "^[^/]+/" room "${path}")
  string(REPLACE "/" "" room "${room}")
  list(FIND VANTREL_ROOMS "${room}" place)
  set(${out_room} "${room}" PARENT_SCOPE)
  set(${out_place} ${place} PARENT_SCOPE)
endfunction()

set(problems 0)
macro(report text)
  message("${tree}/${file}: ${text}")
  math(EXPR problems "${problems} + 1")
endmacro()

foreach(file IN LISTS files)
  room_of("${file}" room from)
  if(from EQUAL -1)
    report("lies in no room of the order")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
    room_of("${target}" to_room to)
    if(to EQUAL -1)
      report("includes \"${target}\", which names no room of the order")
    elseif(to LESS from)
      report("includes \"${target}\": ${to_room}/ lies above ${room}/")
    endif()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} file(s) or include(s) against the order of the rooms")
endif()
list(LENGTH files checked)
message("every include of the ${checked} files of ${tree}/ points down the order of the rooms")

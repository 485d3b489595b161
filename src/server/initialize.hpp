#pragma once
// The answer to initialize: the same bytes for every client on every connection.

#include <string>

namespace vantrel::server {

// The instructions document sent to every client: Markdown with CR LF line ends.
const std::string& instructions_document();

// The initialize result as JSON text: protocolVersion "2025-06-18" whatever the client asked,
// capabilities {"tools":{}}, serverInfo with the protocol layer's own name and version, and the
// instructions document.
const std::string& initialize_result_json();

}  // namespace vantrel::server

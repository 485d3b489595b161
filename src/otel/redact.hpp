#pragma once
// Path and secret redaction of texts that leave the machine as telemetry: user names inside
// home-folder paths become "~" and long secret-like tokens become "[REDACTED]". Pure functions;
// the only outside thing read is the environment variable USERPROFILE, anew on every call.

#include <string>
#include <string_view>

namespace vantrel::otel {

// `text` with, in this order: every occurrence of the value of USERPROFILE (when it is set, valid
// UTF-8 and not empty) replaced by "~"; the user-name segment behind "/Users/", "/home/" and
// "C:\Users\" replaced together with its prefix by "~"; every token (a maximal run of ASCII
// letters, digits, "+", "-", "/" and "_") of 24 or more characters holding at least one letter
// and one digit replaced by "[REDACTED]".
std::string redact_user_paths(std::string_view text);

// `text` with every `prefix`, together with what follows it up to (not including) the next
// `separator` or the end of the text, replaced by "~".
std::string replace_user_segment(std::string_view text, std::string_view prefix, char separator);

}  // namespace vantrel::otel

#pragma once
// The application-data folder: the value of APPDATA, the base of every file the program keeps.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// The value of APPDATA when it is set and valid UTF-8; absent otherwise.
std::optional<std::string> app_data_dir();

// The program's own folder, which holds config.toml, state.db and the runtime folder:
// "{app_data}/vantrel-tool", or the relative "vantrel-tool" (under the current folder) when there
// is no application-data folder or it is empty, so that nothing is ever rooted at "/".
std::string program_data_dir(const std::optional<std::string>& app_data);
// The same for the process's own APPDATA.
std::string program_data_dir();

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace vantrel::platform

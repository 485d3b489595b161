#pragma once
// The local secret file: the secret of the server listening on a port, for local clients that
// did not start the program. `runtime/<port>.secret` in the program's own folder
// (`$APPDATA/vantrel-tool`, or `vantrel-tool` under the current folder without APPDATA), folders
// 0700, file 0600, written under a temporary name and renamed into place.

#include <cstdint>
#include <string>

namespace vantrel::panel {

// The runtime folder, which holds the files of the servers that run.
std::string local_secret_dir();

// The file's path.
std::string local_secret_path(std::uint16_t port);

// Writes `secret` as the file's whole content, creating the folders first. Throws
// vantrel::Error: "failed to create runtime dir {dir}" or "failed to write {path}", with the
// system's error as the cause.
void write_local_secret_file(std::uint16_t port, const std::string& secret);

// Deletes the file of `port`, ignoring every failure.
void remove_local_secret_file(std::uint16_t port);

}  // namespace vantrel::panel

#pragma once
// The local secret file: the secret of the server listening on a port, for local clients that
// did not start the program. `$APPDATA/vantrel-tool/runtime/<port>.secret`, folders 0700, file
// 0600, written under a temporary name and renamed into place.

#include <cstdint>
#include <string>

namespace vantrel::http_server {

// The file's path; throws vantrel::Error "APPDATA not set; refusing to write the local secret
// to a fallback dir" when APPDATA is not set or not valid UTF-8.
std::string local_secret_path(std::uint16_t port);

// Writes `secret` as the file's whole content, creating the folders first. Throws
// vantrel::Error: the path error, "failed to create runtime dir {dir}" or "failed to write
// {path}", with the system's error as the cause.
void write_local_secret_file(std::uint16_t port, const std::string& secret);

// Deletes the file of `port`, ignoring every failure.
void remove_local_secret_file(std::uint16_t port);

}  // namespace vantrel::http_server

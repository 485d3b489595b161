#pragma once
// The program's folder is its user's own: checked at start-up, before anything is read or written
// there.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace vantrel::app {

// The places start-up keeps to its user.
struct DataFolder {
    std::string folder;          // the program's own folder
    std::string runtime_folder;  // the folder of the local secret files, inside it
    std::string config_file;     // the settings file, inside it
    std::string database;        // the database file; its companions are found beside it
};

// Points in read_settings_file at which a test can change the folder, as another user racing a
// folder left open could: before the folder is closed to others, and once config.toml is opened
// and looked at but not yet read.
struct SettingsReadSeams {
    std::function<void()> before_closing;
    std::function<void()> before_reading;
};

// The settings name the database, so they are read before it is known, and they must be the
// user's own. First the folder, the runtime folder and the config file, where they exist, must
// belong to `user` (the user running the program) or to root, else vantrel::Error "{path} belongs
// to another user" is thrown with nothing changed. Then the folder is closed to others (narrowed
// to 0700; a failure throws as in secure_data_folder) and the three are looked at again, so that
// nothing put there before the closing is missed. The config file is then opened once: what was
// opened must belong to `user` or to root (else the same error), and its text is read from it.
// The text is absent when there is no config file or it is not a regular file that can be read.
// The database is not looked at.
std::optional<std::string> read_settings_file(const DataFolder& data, uid_t user, const SettingsReadSeams& seams = {});

// Every one of the folders, the config file, the database file and its companions that exists
// must belong to `user` or to root: the first that does not throws vantrel::Error "{path} belongs
// to another user", and nothing has been changed. Then the folders are narrowed to 0700 and the
// files to 0600; a narrowing that fails throws vantrel::Error "narrowing {path} to {mode}" over
// the system's error. Nothing missing is created.
void secure_data_folder(const DataFolder& data, uid_t user);

}  // namespace vantrel::app

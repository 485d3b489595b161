#pragma once
// The program's folder is its user's own: checked at start-up, before anything is read or written
// there.

#include <sys/types.h>

#include <string>

namespace vantrel::app {

// The places start-up keeps to its user.
struct DataFolder {
    std::string folder;          // the program's own folder
    std::string runtime_folder;  // the folder of the local secret files, inside it
    std::string config_file;     // the settings file, inside it
    std::string database;        // the database file; its companions are found beside it
};

// The settings name the database, so they are read before it is known: first the folder, the
// runtime folder and the config file, where they exist, must belong to `user` (the user running
// the program) or to root, else vantrel::Error "{path} belongs to another user" is thrown, so
// that another user's settings are never read. Nothing is changed. The database is not looked at.
void require_own_before_reading(const DataFolder& data, uid_t user);

// Every one of the folders, the config file, the database file and its companions that exists
// must belong to `user` or to root: the first that does not throws vantrel::Error "{path} belongs
// to another user", and nothing has been changed. Then the folders are narrowed to 0700 and the
// files to 0600; a narrowing that fails throws vantrel::Error "narrowing {path} to {mode}" over
// the system's error. Nothing missing is created.
void secure_data_folder(const DataFolder& data, uid_t user);

}  // namespace vantrel::app

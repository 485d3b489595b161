#include "app/data_folder.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "db/schema.hpp"
#include "platform/private_files.hpp"

namespace vantrel::app {
namespace {

Error belongs_to_another_user(const std::string& path) { return Error(path + " belongs to another user"); }

void require_own(const std::string& path, uid_t user) {
    if (platform::ownership_of(path, user) == platform::Ownership::foreign) throw belongs_to_another_user(path);
}

void require_narrowed(const std::string& path, mode_t mode, std::error_code failure) {
    if (failure) throw Error::with_context(fmt::format("narrowing {} to {:04o}", path, mode), failure.message());
}

struct Entry {
    std::string path;
    bool folder;
};

// The entries start-up keeps to its user, from the outermost in; the database's only with it.
std::vector<Entry> entries_of(const DataFolder& data, bool with_database) {
    std::vector<Entry> entries = {{data.folder, true}, {data.runtime_folder, true}, {data.config_file, false}};
    if (with_database) {
        for (auto& file : db::database_files(data.database)) entries.push_back({std::move(file), false});
    }
    return entries;
}

}  // namespace

std::optional<std::string> read_settings_file(const DataFolder& data, uid_t user, const SettingsReadSeams& seams) {
    const std::vector<Entry> entries = entries_of(data, false);
    for (const auto& entry : entries) require_own(entry.path, user);

    // Once the folder is closed nobody else can put anything in it or take anything out; what
    // was put there before is found by the second look.
    if (seams.before_closing) seams.before_closing();
    require_narrowed(data.folder, platform::kPrivateFolderMode, platform::narrow_folder(data.folder));
    for (const auto& entry : entries) require_own(entry.path, user);

    const platform::OpenedFile file = platform::OpenedFile::open(data.config_file, user);
    if (file.ownership() == platform::Ownership::foreign) throw belongs_to_another_user(data.config_file);
    if (seams.before_reading) seams.before_reading();
    if (!file.regular()) return std::nullopt;
    return file.read_all();
}

void secure_data_folder(const DataFolder& data, uid_t user) {
    const std::vector<Entry> entries = entries_of(data, true);

    // Everything is looked at before anything is changed.
    for (const auto& entry : entries) require_own(entry.path, user);

    // From the outermost in: once the folder is closed to others nobody else can put anything in
    // it, and what lies inside is looked at again for something put there in the meantime.
    for (const auto& entry : entries) {
        require_own(entry.path, user);
        if (entry.folder) {
            require_narrowed(entry.path, platform::kPrivateFolderMode, platform::narrow_folder(entry.path));
        } else {
            require_narrowed(entry.path, platform::kPrivateFileMode, platform::narrow_file(entry.path));
        }
    }
}

}  // namespace vantrel::app

// upload_artifact: which files it reads, in which order it checks, and the multipart body the
// backend receives.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "scene.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tools/artifacts/artifacts.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;

// The upload endpoint the tests expect, built from effort e1 and stage s1. Every upload check and
// the stage error at the end depend on the scene's context supplying those ids.
const char* kUploadPath = "/api/efforts/e1/stages/s1/artifacts/upload";

// Extends the shared artifact scene with a temporary folder of files to upload. It also sets up a
// canned success reply, so each test only states what it changes.
struct Scene : testing::ArtifactScene {
    testing::TempDir files;
    // Any successful upload answers with id "a1". A test that registers the same route again
    // replaces this reply, as AnswerAndActiveArtifact does with "a7".
    Scene() { backend.on("POST", kUploadPath, FakeReply::json(testing::artifact_reply("a1"))); }
    std::string write_file(const std::string& name, const std::string& bytes) {
        // The name is joined with "/" only. On a POSIX host, a backslash, colon, quote or newline
        // in it stays part of one file name.
        const std::string path = files.str() + "/" + name;
        // Binary mode keeps embedded NUL bytes and "\r\n" exactly as given. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, before the tool
        // reads the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Returns the tool's text answer. That is the result JSON, or an object with a single "error"
    // member.
    std::string upload(const json& arguments) { return run(upload_artifact_tool(), arguments); }
    // Counts only POSTs to the upload path, so reads such as the stage listing are not counted.
    std::vector<testing::RecordedRequest> uploads() { return sent("POST", kUploadPath); }
};

// The multipart body with its boundary written as "B".
std::string with_plain_boundary(const testing::RecordedRequest& request) {
    // A missing header becomes an empty string, so the search below fails and the expectation
    // reports it.
    const std::string type = request.header("Content-Type").value_or("");
    const std::string marker = "boundary=";
    const auto at = type.find(marker);
    EXPECT_NE(at, std::string::npos) << type;
    // Without a boundary the raw body is returned, so the caller's comparison fails and shows what
    // was sent.
    if (at == std::string::npos) return request.body;
    // The boundary is everything after "boundary=" up to the end of the header value.
    const std::string boundary = type.substr(at + marker.size());
    std::string body = request.body;
    // Searching resumes one past each replacement, which lands just after the one-character "B".
    // For example, "--xyz\r\n--xyz--" with boundary "xyz" becomes "--B\r\n--B--".
    for (auto pos = body.find(boundary); pos != std::string::npos; pos = body.find(boundary, pos + 1))
        body.replace(pos, boundary.size(), "B");
    return body;
}

TEST(UploadArtifact, PartsInOrderByteForByte) {
    Scene scene;
    // The length 13 is needed because a plain literal would stop at the embedded NUL. The 13 bytes
    // are "# Notes", CR, LF, NUL and "bin".
    const std::string path = scene.write_file("notes.md", std::string("# Notes\r\n\0bin", 13));
    // is_canonical false is still sent, as the text "false". The parts appear in a fixed order:
    // name, file, artifact_family_id, is_canonical. That order is not the order of the arguments.
    scene.upload({{"name", "Release notes"},
                  {"file_path", path},
                  {"content_type", "text/markdown"},
                  {"is_canonical", false},
                  {"artifact_family_id", "f1"}});
    auto uploads = scene.uploads();
    ASSERT_EQ(uploads.size(), 1U);
    // Both headers come from the scene's signed-in token and workspace.
    EXPECT_EQ(uploads[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(uploads[0].header("X-Workspace-ID"), "ws-1");
    // Each part closes with "\r\n" before the next delimiter. The file part names only the last
    // path component and carries the given content type. Its bytes appear verbatim, NUL and CRLF
    // included, and the body ends with "--B--\r\n".
    const std::string expected = "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nRelease notes\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes.md\"\r\n"
                                 "Content-Type: text/markdown\r\n\r\n" +
                                 std::string("# Notes\r\n\0bin", 13) +
                                 "\r\n--B\r\nContent-Disposition: form-data; name=\"artifact_family_id\"\r\n\r\nf1\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"is_canonical\"\r\n\r\nfalse\r\n--B--\r\n";
    EXPECT_EQ(with_plain_boundary(uploads[0]), expected);
}

TEST(UploadArtifact, OptionalPartsOnlyWhenGivenAndTheDefaultType) {
    Scene scene;
    const std::string path = scene.write_file("empty.bin", "");
    // A null is_canonical counts as absent, and no content_type is given.
    scene.upload({{"name", "Blob"}, {"file_path", path}, {"is_canonical", nullptr}});
    auto uploads = scene.uploads();
    ASSERT_EQ(uploads.size(), 1U);
    const std::string body = with_plain_boundary(uploads[0]);
    // The default type is application/octet-stream. For an empty file, the blank line ending the
    // part's headers is followed at once by the "\r\n" before the next delimiter.
    EXPECT_NE(body.find("filename=\"empty.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--B"),
              std::string::npos)
        << body;
    // Neither optional part appears when it is null or omitted.
    EXPECT_EQ(body.find("is_canonical"), std::string::npos);
    EXPECT_EQ(body.find("artifact_family_id"), std::string::npos);
}

// Only "/" separates the components of a path here: a backslash, or a colon after a letter, is
// part of the name.
TEST(UploadArtifact, FileNameIsTheLastComponentAfterASlashAndCannotBreakTheHeader) {
    // Each case gives a file name and the filename parameter expected in the file part's header.
    const struct {
        const char* file;
        const char* header;
        bool from_working_dir;  // given as the bare name, relative to the working folder
    } cases[] = {
        {R"(C:\work\notes\spec.md)", R"(filename="C:\work\notes\spec.md")", false},
        {R"(a\b.txt)", R"(filename="a\b.txt")", false},
        {"C:", R"(filename="C:")", true},
        {"say \"hi\".txt", R"(filename="say %22hi%22.txt")", false},
        {"two\nlines\r.txt", R"(filename="two%0Alines%0D.txt")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh scene per case keeps uploads() at exactly one request.
        Scene scene;
        // A name with backslashes or a colon becomes a single file inside the temporary folder.
        const std::string path = scene.write_file(c.file, "x");
        std::optional<testing::ScopedWorkingDir> cwd;
        // Only the "C:" case changes the working folder. The optional holds that change for the
        // rest of this iteration.
        if (c.from_working_dir) cwd.emplace(scene.files.path());
        // "C:" is passed bare, so it is taken as a relative file name rather than anything else.
        scene.upload({{"name", "Name"}, {"file_path", c.from_working_dir ? std::string(c.file) : path}});
        auto uploads = scene.uploads();
        ASSERT_EQ(uploads.size(), 1U);
        const std::string body = with_plain_boundary(uploads[0]);
        // The header must end right after the quoted name. A quote becomes %22, LF becomes %0A and
        // CR becomes %0D, so the name cannot end the header or start another line. Backslashes
        // stay as they are.
        EXPECT_NE(body.find(std::string("name=\"file\"; ") + c.header + "\r\n"), std::string::npos) << body;
    }
}

// A path holding a NUL names no file, not even the one its part before the NUL names: a rule of
// the host on the path's ending cannot be passed by a NUL before it.
TEST(UploadArtifact, APathHoldingANulNamesNoFileAndNothingIsSent) {
    Scene scene;
    const std::string small = scene.write_file("small.txt", "x");
    // The five bytes are NUL followed by ".png". The part before the NUL names the existing
    // small.txt.
    const std::string given = small + std::string("\0.png", 5);
    EXPECT_EQ(scene.upload({{"name", "N"}, {"file_path", given}}),
              R"({"error": "Cannot read file ')" + small +
                  R"(\u0000.png': file name contained an unexpected NUL byte"})");
    // Not a single request goes out, not even one for the token.
    EXPECT_EQ(scene.backend.request_count(), 0U);
}

TEST(UploadArtifact, SizeLimitCountsBytesAndComesBeforeTheToken) {
    const struct {
        std::size_t size;
        bool sent;
    } cases[] = {{2'097'152, true}, {2'097'153, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Scene scene;
        const std::string path = scene.write_file("big.bin", std::string(c.size, 'z'));
        if (!c.sent) {
            // For the oversized case the scene has neither token nor context. Getting the size
            // error instead of a sign-in or effort error shows the size is checked first.
            scene.state->auth_tokens.set(std::nullopt);
            scene.no_context();
        }
        const std::string text = scene.upload({{"name", "Big"}, {"file_path", path}});
        EXPECT_EQ(scene.uploads().size(), c.sent ? 1U : 0U);
        if (c.sent) {
            EXPECT_EQ(json::parse(text)["id"], "a1");
        } else {
            // The message quotes the exact byte count.
            EXPECT_EQ(text, R"({"error": "File is 2097153 bytes, which exceeds the 2 MB upload limit."})");
            EXPECT_EQ(scene.backend.request_count(), 0U);
        }
    }
}

TEST(UploadArtifact, OnlyARegularFileOutsideTheProgramsDataIsRead) {
    Scene scene;
    scene.state->auth_tokens.set(std::nullopt);  // the file is read before the token is looked at
    const std::string fifo = scene.files.str() + "/pipe";
    // A named pipe is neither a regular file nor a directory.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::TempDir app_data;
    // The tool's own folder is set up under a fake application-data folder.
    const std::filesystem::path own = std::filesystem::path(app_data.str()) / "vantrel-tool";
    std::filesystem::create_directories(own);
    std::ofstream(own / "state.db") << "secret rows";
    const std::string link = scene.files.str() + "/innocent.txt";
    // The link has a harmless name but points into the tool's own data. The refusal expected below
    // shows the link's target is what gets judged.
    ASSERT_EQ(::symlink((own / "state.db").c_str(), link.c_str()), 0);
    const char* previous = std::getenv("APPDATA");
    // The previous value is kept so it can be put back, or unset if there was none, once the cases
    // have run.
    const std::string saved = previous ? previous : "";
    ::setenv("APPDATA", app_data.str().c_str(), 1);

    const std::string missing = scene.files.str() + "/missing.md";
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "Cannot read file '" + missing + "': No such file or directory (os error 2)"},
        {scene.files.str(), "Cannot read file '" + scene.files.str() + "': not a regular file"},
        {fifo, "Cannot read file '" + fifo + "': not a regular file"},
        {link, "Cannot read file '" + link + "': the program's own data is never uploaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", c.path}}))["error"], c.message);
    }
    if (previous) ::setenv("APPDATA", saved.c_str(), 1);
    else ::unsetenv("APPDATA");
    // None of the four cases reached the backend.
    EXPECT_EQ(scene.backend.request_count(), 0U);
}

TEST(UploadArtifact, TheProgramsOwnFolderAndDatabaseAreNeverRead) {
    const std::string refused = "the program's own data is never uploaded";
    // Without an application-data folder the program keeps its files under the working folder.
    for (const char* app_data : {"", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(app_data ? "APPDATA empty" : "APPDATA unset");
        Scene scene;
        testing::TempDir work;
        // With no application-data folder, these files stand where the tool keeps its own data,
        // under the working folder.
        work.write("vantrel-tool/state.db", "refresh token rows");
        work.write("vantrel-tool/runtime/7890.secret", "secret");
        work.write("notes.md", "mine");
        // The empty string sets the variable to empty. nullptr covers the unset case named in the
        // trace.
        testing::ScopedEnv env("APPDATA", app_data);
        testing::ScopedWorkingDir cwd(work.path());
        // A relative path, one prefixed with "./" and an absolute path are all refused. This shows
        // the check works on the resolved location, not on the spelling of the path.
        for (const std::string& path : std::vector<std::string>{"vantrel-tool/state.db", "./vantrel-tool/runtime/7890.secret",
                                                                work.file("vantrel-tool/state.db")}) {
            EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", path}}))["error"],
                      "Cannot read file '" + path + "': " + refused);
        }
        EXPECT_TRUE(scene.uploads().empty());
        // An ordinary file beside the tool's folder is still uploaded, so the refusal is limited
        // to the tool's data.
        EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", "notes.md"}}))["id"], "a1");
    }

    // The configured database, wherever it lies, and the files SQLite keeps beside it.
    Scene scene;
    testing::TempDir elsewhere;
    // The configured database lies outside any application-data folder.
    scene.state->config.db_path = elsewhere.file("data/my.db");
    // my.db.bak is written as well, but it is not among the refused names.
    for (const char* name : {"my.db", "my.db-wal", "my.db-shm", "my.db-journal", "my.db.bak"})
        elsewhere.write(std::string("data/") + name, "rows");
    for (const char* name : {"my.db", "my.db-wal", "my.db-shm", "my.db-journal"}) {
        // The "data/../data/" detour must be resolved before the comparison, or these paths would
        // slip through.
        const std::string path = elsewhere.file(std::string("data/../data/") + name);
        EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", path}}))["error"],
                  "Cannot read file '" + path + "': " + refused);
    }
    EXPECT_TRUE(scene.uploads().empty());
    // Only the database's own name and its -wal, -shm and -journal companions are refused. The
    // .bak file is read.
    EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", elsewhere.file("data/my.db.bak")}}))["id"], "a1");
}

// A file is known by what it is, not by the path that names it: a hard link elsewhere to one of
// the program's own files is refused like the file itself, while one to an ordinary file is read.
TEST(UploadArtifact, AHardLinkElsewhereToTheProgramsOwnFilesIsRefused) {
    Scene scene;
    testing::TempDir app_data;
    for (const char* name : {"vantrel-tool/state.db", "vantrel-tool/state.db-wal", "vantrel-tool/runtime/7890.secret"})
        app_data.write(name, "tokens");
    testing::TempDir elsewhere;
    // The configured database sits apart from the application-data files. Its -shm companion and
    // an ordinary notes.md sit beside it.
    scene.state->config.db_path = elsewhere.file("data/my.db");
    for (const char* name : {"data/my.db", "data/my.db-shm", "data/notes.md"}) elsewhere.write(name, "rows");
    testing::ScopedEnv env("APPDATA", app_data.str().c_str());
    const struct {
        std::string target;
        bool own;
    } cases[] = {
        {app_data.file("vantrel-tool/state.db"), true},
        {app_data.file("vantrel-tool/state.db-wal"), true},
        {app_data.file("vantrel-tool/runtime/7890.secret"), true},
        {elsewhere.file("data/my.db"), true},
        {elsewhere.file("data/my.db-shm"), true},
        {elsewhere.file("data/notes.md"), false},
    };
    // The counter gives each link a unique name: report-1.txt, report-2.txt and so on.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string link = scene.files.str() + "/report-" + std::to_string(++made) + ".txt";
        // A hard link needs its target on the same file system as the scene's folder. A failure is
        // reported with the system's reason.
        ASSERT_EQ(::link(c.target.c_str(), link.c_str()), 0) << std::strerror(errno);
        json answer = json::parse(scene.upload({{"name", "N"}, {"file_path", link}}));
        if (c.own) {
            EXPECT_EQ(answer["error"], "Cannot read file '" + link + "': the program's own data is never uploaded");
        } else {
            EXPECT_EQ(answer["id"], "a1");
        }
    }
    // Of the six links, only the one to notes.md reached the backend.
    EXPECT_EQ(scene.uploads().size(), 1U);
}

TEST(UploadArtifact, ContentTypeMustBeAMediaTypeAndNothingIsSentOtherwise) {
    // "markdown" has no slash and the empty string has no type at all. Both are refused before
    // anything is sent.
    for (const char* type : {"markdown", ""}) {
        SCOPED_TRACE(type);
        Scene scene;
        const std::string path = scene.write_file("a.md", "x");
        EXPECT_EQ(scene.upload({{"name", "N"}, {"file_path", path}, {"content_type", type}}),
                  R"({"error": "API error 0: builder error"})");
        EXPECT_EQ(scene.backend.request_count(), 0U);
    }
}

TEST(UploadArtifact, AnswerAndActiveArtifact) {
    Scene scene;
    // Registering the route again replaces the scene's default "a1" reply.
    scene.backend.on("POST", kUploadPath,
                     FakeReply::json(R"({"id":"a7","name":"Link","artifact_kind":"external_link",
                                        "content_ref":{"url":"https://x.test/doc"},"artifact_family_id":"f7"})"));
    const std::string path = scene.write_file("doc.txt", "x");
    // The answer is printed with two-space indentation and keys in a fixed order. Absent fields
    // show as null. external_url comes from content_ref's url because the kind is external_link.
    // The link uses family f7 rather than id a7.
    EXPECT_EQ(scene.upload({{"name", "Link"}, {"file_path", path}}), R"({
  "id": "a7",
  "name": "Link",
  "artifact_kind": "external_link",
  "artifact_label": null,
  "artifact_family_id": "f7",
  "is_canonical": null,
  "review_status": null,
  "active_artifact_updated": true,
  "external_url": "https://x.test/doc",
  "vantrel_url": ")" + scene.backend.base_url() + R"(/efforts/e1#artifact-f7"
})");
    // The uploaded version becomes the context's active artifact.
    EXPECT_EQ(scene.active_artifact(), "a7");
}

TEST(UploadArtifact, WithoutAStageTheFileIsStillReadFirst) {
    Scene scene;
    scene.context.write([](state::UserContext& c) { c.active_stage_id.reset(); });
    // The listing holds only a completed stage, so there is no active stage to resume.
    scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(R"([{"id":"s1","status":"completed"}])"));
    const std::string missing = scene.files.str() + "/nope";
    // The unreadable file is reported before the missing stage is looked into.
    EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", missing}}))["error"],
              "Cannot read file '" + missing + "': No such file or directory (os error 2)");
    const std::string path = scene.write_file("ok.txt", "x");
    // Once the file can be read, the missing stage is reported.
    EXPECT_EQ(json::parse(scene.upload({{"name", "N"}, {"file_path", path}}))["error"],
              "No stage_id provided and the active effort has no active stage to resume. Call set_active_effort to "
              "(re)detect the active stage, or list_effort_stages + set_active_stage to enter a specific stage.");
    EXPECT_TRUE(scene.uploads().empty());
}

}  // namespace
}  // namespace vantrel::tools

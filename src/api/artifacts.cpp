/*
 * Wraps the backend's artifact endpoints: each function fills a path under an effort's stage and
 * passes it, with the caller's auth, to the client helpers that send it and decode the reply as
 * Artifact, ArtifactSummary or ArtifactDiff. Uploads build a multipart form instead, after two
 * local steps. MimeReader checks that the MIME type parses as a media type, and
 * header_safe_file_name escapes the file name so it cannot end the part's header early. The
 * deserialize functions expose the same decoding for raw reply bodies.
 */
#include "api/artifacts.hpp"

namespace vantrel::api {
namespace {

// A token character of HTTP field values: letters, digits and !#$%&'*+-.^_`|~
bool is_token_char(char ch) {
    // The cast makes bytes of 0x80 and above compare as large values; none is a letter, a digit or
    // listed punctuation, so non-ASCII is never a token character.
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
    for (char allowed : std::string_view("!#$%&'*+-.^_`|~"))
        if (ch == allowed) return true;
    return false;
}

// A single forward pass over a borrowed view, so the text must outlive the reader. Each rule
// consumes what it matched and returns true, or returns false and the whole parse fails; pos_ is
// never rewound.
class MimeReader {
public:
    explicit MimeReader(std::string_view text) : text_(text) {}

    bool media_type() {
        // Example "text/plain; charset=utf-8": token "text", '/', token "plain", then the loop
        // takes "; ", "charset", '=' and the token "utf-8", and ends with true.
        if (!token() || !take('/') || !token()) return false;
        for (;;) {
            // The end is tested before blanks are skipped, so a trailing blank, as in "text/plain
            // ", reaches take(';') and fails, while blanks before a ';' pass.
            if (at_end()) return true;
            blanks();
            if (!take(';')) return false;
            blanks();
            // An empty name or value, as in "a/b;" or "a/b; x=", fails because token() needs at
            // least one character.
            if (!token() || !take('=')) return false;
            if (!(peek('"') ? quoted() : token())) return false;
        }
    }

private:
    bool at_end() const { return pos_ == text_.size(); }
    bool peek(char ch) const { return !at_end() && text_[pos_] == ch; }
    bool take(char ch) {
        if (!peek(ch)) return false;
        ++pos_;
        return true;
    }
    void blanks() {
        while (peek(' ') || peek('\t')) ++pos_;
    }
    bool token() {
        const std::size_t start = pos_;
        while (!at_end() && is_token_char(text_[pos_])) ++pos_;
        return pos_ > start;
    }
    // A quoted string: printable characters, blanks and tabs, with "\" escaping the next one.
    bool quoted() {
        // Skips the opening quote, which the caller has already seen with peek('"').
        ++pos_;
        while (!at_end()) {
            const auto b = static_cast<unsigned char>(text_[pos_]);
            if (b == '"') {
                ++pos_;
                return true;
            }
            // A backslash takes the next character whatever it is, so an escaped quote does not
            // end the string; controls other than tab, and DEL, are still refused after it.
            if (b == '\\') {
                ++pos_;
                if (at_end()) return false;
                const auto escaped = static_cast<unsigned char>(text_[pos_]);
                if ((escaped < 0x20 && escaped != '\t') || escaped == 0x7F) return false;
            } else if ((b < 0x20 && b != '\t') || b == 0x7F) {
                return false;
            }
            ++pos_;
        }
        // Reaching the end without a closing quote, as in x="abc, fails the whole media type.
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// A file name as it may stand in a part's header: '"', CR and LF written as %22, %0D and %0A,
// so that no name ends the quoted value or the header line early.
std::string header_safe_file_name(std::string_view name) {
    // Example: a"b.txt becomes a%22b.txt, and every other byte, '%' included, is copied as it is.
    std::string out;
    for (char ch : name) {
        if (ch == '"') out += "%22";
        else if (ch == '\r') out += "%0D";
        else if (ch == '\n') out += "%0A";
        else out += ch;
    }
    return out;
}

// Fills the effort and stage placeholders of the stage-level paths; artifact_path adds the
// artifact id as a third.
std::string stage_path(std::string_view pattern, std::string_view effort_id, std::string_view stage_id) {
    return path(pattern, {{"effort_id", effort_id}, {"stage_id", stage_id}});
}

std::string artifact_path(std::string_view pattern, std::string_view effort_id, std::string_view stage_id,
                          std::string_view artifact_id) {
    return path(pattern, {{"effort_id", effort_id}, {"stage_id", stage_id}, {"artifact_id", artifact_id}});
}

}  // namespace

// The four deserialize functions forward the body to serde::from_text with the matching type.
Artifact deserialize_artifact(std::string_view body) { return serde::from_text<Artifact>(body); }

std::vector<Artifact> deserialize_artifact_list(std::string_view body) {
    return serde::from_text<std::vector<Artifact>>(body);
}

std::vector<ArtifactSummary> deserialize_artifact_summary_list(std::string_view body) {
    return serde::from_text<std::vector<ArtifactSummary>>(body);
}

ArtifactDiff deserialize_artifact_diff(std::string_view body) { return serde::from_text<ArtifactDiff>(body); }

bool is_valid_mime_type(std::string_view text) { return MimeReader(text).media_type(); }

std::vector<ArtifactSummary> api_list_stage_artifacts(const ApiClient& client, const Auth& auth,
                                                      std::string_view effort_id, std::string_view stage_id) {
    return api_get<std::vector<ArtifactSummary>>(
        client, stage_path("/api/efforts/{}/stages/{}/artifacts", effort_id, stage_id), auth);
}

Artifact api_get_stage_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                std::string_view stage_id, std::string_view artifact_id) {
    return api_get<Artifact>(
        client, artifact_path("/api/efforts/{}/stages/{}/artifacts/{}", effort_id, stage_id, artifact_id), auth);
}

std::vector<Artifact> api_list_artifact_versions(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                                 std::string_view stage_id, std::string_view artifact_family_id) {
    return api_get<std::vector<Artifact>>(
        client,
        path("/api/efforts/{}/stages/{}/artifacts/{}/history",
             {{"effort_id", effort_id}, {"stage_id", stage_id}, {"artifact_family_id", artifact_family_id}}),
        auth);
}

ArtifactDiff api_diff_artifacts(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                std::string_view stage_id, std::string_view artifact_a_id,
                                std::string_view artifact_b_id) {
    // A's id fills the third placeholder and B's the fourth, so the argument order decides which
    // version stands as A in the path.
    return api_get<ArtifactDiff>(client,
                                 path("/api/efforts/{}/stages/{}/artifacts/{}/diff/{}",
                                      {{"effort_id", effort_id},
                                       {"stage_id", stage_id},
                                       {"artifact_id_a", artifact_a_id},
                                       {"artifact_id_b", artifact_b_id}}),
                                 auth);
}

Artifact api_create_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                             std::string_view stage_id, const CreateArtifactBody& body) {
    return api_request<Artifact>(client, "POST", stage_path("/api/efforts/{}/stages/{}/artifacts", effort_id, stage_id),
                                 auth, json_body(body));
}

Artifact api_upload_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                             std::string_view stage_id, const UploadArtifactForm& form) {
    const std::string target = stage_path("/api/efforts/{}/stages/{}/artifacts/upload", effort_id, stage_id);
    // A type that would not survive as the part's Content-Type line is refused before sending.
    if (!is_valid_mime_type(form.mime_type)) throw ClientError::api_error(0, "builder error", std::nullopt);
    // The parts go in a fixed order: name, file, then the optional ones. Only the file part
    // carries a file name and a type.
    MultipartForm parts;
    parts.push_back(MultipartPart{"name", form.name, std::nullopt, std::nullopt});
    parts.push_back(MultipartPart{"file", form.file_bytes, header_safe_file_name(form.file_name), form.mime_type});
    if (form.artifact_family_id)
        parts.push_back(MultipartPart{"artifact_family_id", *form.artifact_family_id, std::nullopt, std::nullopt});
    // The part is sent whenever the optional holds a value, so an explicit false goes out as
    // "false" and an absent one adds no part.
    if (form.is_canonical)
        parts.push_back(MultipartPart{"is_canonical", *form.is_canonical ? "true" : "false", std::nullopt, std::nullopt});
    return api_post_multipart<Artifact>(client, target, auth, parts);
}

Artifact api_republish_canonical(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                 std::string_view stage_id, const RepublishCanonicalBody& body) {
    return api_request<Artifact>(client, "POST",
                                 stage_path("/api/efforts/{}/stages/{}/artifacts/republish", effort_id, stage_id), auth,
                                 json_body(body));
}

Artifact api_broadcast_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                std::string_view stage_id, std::string_view artifact_id,
                                const BroadcastArtifactBody& body) {
    return api_request<Artifact>(
        client, "POST",
        artifact_path("/api/efforts/{}/stages/{}/artifacts/{}/broadcast", effort_id, stage_id, artifact_id), auth,
        json_body(body));
}

Artifact api_retract_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                              std::string_view stage_id, std::string_view artifact_id) {
    // Retract is a POST without any body, unlike broadcast, which always sends its JSON body.
    return api_request<Artifact>(
        client, "POST", artifact_path("/api/efforts/{}/stages/{}/artifacts/{}/retract", effort_id, stage_id, artifact_id),
        auth);
}

void api_delete_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                         std::string_view stage_id, std::string_view artifact_id) {
    api_delete(client, artifact_path("/api/efforts/{}/stages/{}/artifacts/{}", effort_id, stage_id, artifact_id), auth);
}

}  // namespace vantrel::api

#pragma once

#include <string>

namespace vantrel::server {

// The id and name of one effort offered for selection, kept in UserContext.selection_candidates.
struct CandidateSummary {
    std::string id;
    std::string name;
    bool operator==(const CandidateSummary&) const = default;
};

}  // namespace vantrel::server

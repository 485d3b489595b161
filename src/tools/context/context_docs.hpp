#pragma once
// Field descriptions of the ids that a tool takes from the active context when they are omitted.
// The tools publish two spellings (with one or two blanks after the first sentence); each keeps
// its own.

#include <string_view>

namespace vantrel::tools {

inline constexpr std::string_view kEffortIdDoc = R"(Effort ID.  Omit to use the active effort from context.)";
inline constexpr std::string_view kStageIdDoc = R"(Stage ID.  Omit to use the active stage from context.)";
inline constexpr std::string_view kEffortIdOneBlankDoc = R"(Effort ID. Omit to use the active effort from context.)";
inline constexpr std::string_view kStageIdOneBlankDoc = R"(Stage ID. Omit to use the active stage from context.)";

}  // namespace vantrel::tools

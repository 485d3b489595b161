/*
 * Builds the PostHog egress handle only when an API key is configured.
 */
#include "telemetry/egress.hpp"

#include "app/log.hpp"

namespace vantrel::telemetry {

std::shared_ptr<PosthogEgress> init_posthog_egress(const std::string& api_key, const std::string& host,
                                                   bool logs_enabled) {
    // An empty key, or one made only of whitespace, counts as none, so no handle is built.
    bool blank = api_key.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    if (blank) {
        log::info("vantrel_tool::telemetry", "telemetry: no PostHog key configured — egress disabled");
        return nullptr;
    }
    return std::make_shared<PosthogEgress>(api_key, host, logs_enabled);
}

}  // namespace vantrel::telemetry

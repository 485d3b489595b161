#pragma once
// Telemetry egress to PostHog, started once at start-up.

#include <memory>
#include <string>

namespace vantrel::telemetry {

class PosthogEgress {
public:
    PosthogEgress(std::string api_key, std::string host, bool logs_enabled)
        : api_key_(std::move(api_key)), host_(std::move(host)), logs_enabled_(logs_enabled) {}
    const std::string& host() const { return host_; }
    bool logs_enabled() const { return logs_enabled_; }

private:
    std::string api_key_;
    std::string host_;
    bool logs_enabled_;
};

// No handle when the key is blank (telemetry off); never fails the start.
std::shared_ptr<PosthogEgress> init_posthog_egress(const std::string& api_key, const std::string& host,
                                                   bool logs_enabled);

}  // namespace vantrel::telemetry

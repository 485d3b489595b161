/*
 * Reads an OTLP logs export request from parsed JSON, through the serde record descriptions.
 */
#include "otel/model.hpp"

#include "serde/decode.hpp"

namespace vantrel::otel {

ExportLogsServiceRequest read_export_logs_request(const nlohmann::json& document) {
    return serde::from_value<ExportLogsServiceRequest>(document, serde::NullName::UnitValue);
}

}  // namespace vantrel::otel

// The two catalogue POSTs that carry no body (switching workspace, testing a connector) send
// neither a body nor a content type.

#include <gtest/gtest.h>

#include "api/connectors.hpp"
#include "api/workspaces.hpp"
#include "catalogue_backend.hpp"

namespace vantrel::api {
namespace {

TEST(BodilessPost, SendsNoBodyAndNoContentType) {
    catalogue_test::CatalogueBackend backend;
    backend.reply_json(R"({"id":"w","name":"N","valid":true})");

    api_switch_workspace(backend.client(), "t", "w");
    auto sw = backend.last_request();
    EXPECT_EQ(sw.method, "POST");
    EXPECT_EQ(sw.body, "");
    EXPECT_EQ(sw.header("Content-Type"), std::nullopt);

    api_test_connector(backend.client(), Auth{"t", "ws"}, "c");
    auto test = backend.last_request();
    EXPECT_EQ(test.method, "POST");
    EXPECT_EQ(test.body, "");
    EXPECT_EQ(test.header("Content-Type"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::api

// ulvo-host serve as it runs, on a free loopback port: what it refuses to
// whom (the host it is named by, the origin a browser says, the method,
// the path, the body's type and fields), each beside the near miss it
// serves; that no answer may be framed by another site; and the answer to
// the request during which the script crashes or stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/serve/serve_process.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> fixtureStudio(const char* library) {
    return {"--studio", ULVO_SOURCE_DIR "/tests/scenarios/studio",     "--system",       "TEST",
            "--panels", ULVO_SOURCE_DIR "/tests/host/fixtures/panels", "--answer-limit", "1",
            library};
}

bool frameRefused(const Answer& answer) {
    return answer.head.find("frame-ancestors 'none'") != std::string::npos &&
           answer.head.find("X-Frame-Options: DENY\r\n") != std::string::npos;
}

struct Asked {
    const char* name;
    const char* method;
    const char* path;
    std::string headers;  // "HOST" stands for the server's own host and port
    std::string body;
    int status;
};

const std::string json = "Content-Type: application/json\r\n";

const std::vector<Asked> origins = {
    Asked{"own_host", "GET", "/api/state", "", "", 200},
    Asked{"localhost", "GET", "/api/state", "Host: localhost:PORT\r\n", "", 403},
    Asked{"another_host", "GET", "/api/state", "Host: elsewhere.example:80\r\n", "", 403},
    Asked{"own_port_missing", "GET", "/", "Host: 127.0.0.1\r\n", "", 403},
    Asked{"page_of_its_own_origin", "GET", "/api/state",
          "Origin: http://HOST\r\nSec-Fetch-Site: same-origin\r\n", "", 200},
    Asked{"typed_into_the_address_bar", "GET", "/api/state", "Sec-Fetch-Site: none\r\n", "", 200},
    Asked{"same_site", "GET", "/api/state", "Sec-Fetch-Site: same-site\r\n", "", 403},
    Asked{"cross_site", "GET", "/api/state", "Sec-Fetch-Site: cross-site\r\n", "", 403},
    Asked{"other_origin", "GET", "/api/events", "Origin: http://elsewhere.example\r\n", "", 403},
    Asked{"other_port", "POST", "/api/clock", json + "Origin: http://127.0.0.1:1\r\n",
          "{\"action\":\"pause\"}", 403},
    Asked{"page_file_of_another_site", "GET", "/", "Sec-Fetch-Site: cross-site\r\n", "", 200}};

const std::vector<Asked> paths = {Asked{"page", "GET", "/", "", "", 200},
                                  Asked{"head_of_the_page", "HEAD", "/", "", "", 200},
                                  Asked{"nothing_there", "GET", "/nothing", "", "", 404},
                                  Asked{"hidden_beside_the_page", "GET", "/.hidden", "", "", 404},
                                  Asked{"outside_the_page", "GET", "/../CMakeLists.txt", "", "", 404},
                                  Asked{"no_such_request", "POST", "/api/nothing", json, "{}", 404},
                                  Asked{"other_method", "PUT", "/", "", "", 405},
                                  Asked{"acting_read", "GET", "/api/press", "", "", 405},
                                  Asked{"state_posted", "POST", "/api/state", json, "{}", 405},
                                  Asked{"panel_not_loaded", "GET", "/panels/99", "", "", 404}};

const std::vector<Asked> bodies = {
    Asked{"clock_paused", "POST", "/api/clock", json, "{\"action\":\"pause\"}", 200},
    Asked{"with_a_charset", "POST", "/api/clock", "Content-Type: application/json; charset=utf-8\r\n",
          "{\"action\":\"pause\"}", 200},
    Asked{"text_plain", "POST", "/api/clock", "Content-Type: text/plain\r\n", "{\"action\":\"pause\"}", 415},
    Asked{"json_with_a_suffix", "POST", "/api/clock", "Content-Type: application/jsonfoo\r\n",
          "{\"action\":\"pause\"}", 415},
    Asked{"no_type", "POST", "/api/clock", "", "{\"action\":\"pause\"}", 415},
    Asked{"not_json", "POST", "/api/clock", json, "{action", 400},
    Asked{"not_an_object", "POST", "/api/clock", json, "[\"pause\"]", 400},
    Asked{"field_missing", "POST", "/api/clock", json, "{}", 400},
    Asked{"field_unknown", "POST", "/api/clock", json, "{\"action\":\"pause\",\"also\":1}", 400},
    Asked{"action_unknown", "POST", "/api/clock", json, "{\"action\":\"fly\"}", 400},
    Asked{"text_of_the_wrong_kind", "POST", "/api/press", json, "{\"panel\":50,\"control\":\"Pnl_3\"}", 400},
    Asked{"press", "POST", "/api/press", json, "{\"panel\":\"50\",\"control\":\"Pnl_3\"}", 200},
    // A number in range that the panel cannot take is the operator's
    // refusal (409), not an unreadable body (400).
    Asked{"item_in_range", "POST", "/api/pick", json,
          "{\"panel\":\"4\",\"control\":\"SourceBtn\",\"item\":2147483647}", 409},
    Asked{"item_past_32_bits", "POST", "/api/pick", json,
          "{\"panel\":\"4\",\"control\":\"SourceBtn\",\"item\":2147483648}", 400},
    Asked{"item_past_a_double", "POST", "/api/pick", json,
          "{\"panel\":\"4\",\"control\":\"SourceBtn\",\"item\":1e400}", 400},
    Asked{"item_below_zero", "POST", "/api/pick", json,
          "{\"panel\":\"4\",\"control\":\"SourceBtn\",\"item\":-1}", 400},
    Asked{"item_a_fraction", "POST", "/api/pick", json,
          "{\"panel\":\"4\",\"control\":\"SourceBtn\",\"item\":1.5}", 400},
    Asked{"page_zero", "POST", "/api/page", json, "{\"panel\":\"4\",\"control\":\"SrcGrp\",\"page\":0}", 400},
    Asked{"rename_at_its_limit", "POST", "/api/rename", json,
          "{\"device\":31,\"database\":0,\"index\":1,\"text\":\"" + std::string(255, 'n') + "\"}", 200},
    Asked{"rename_over_its_limit", "POST", "/api/rename", json,
          "{\"device\":31,\"database\":0,\"index\":1,\"text\":\"" + std::string(256, 'n') + "\"}", 400},
    Asked{"rename_outside_the_databases", "POST", "/api/rename", json,
          "{\"device\":31,\"database\":7,\"index\":1,\"text\":\"n\"}", 409},
    Asked{"route_of_no_device", "POST", "/api/route", json,
          "{\"device\":\"nowhere\",\"source\":1,\"destination\":1}", 409}};

// Each request on a connection of its own to one server, which it does not
// change for the next: a refusal changes nothing, and what is served is
// served again the same.
void expectAnswered(const std::vector<Asked>& table) {
    const ServeProcess server(exampleStudio());
    for (const Asked& asked : table) {
        SCOPED_TRACE(asked.name);
        std::string headers = asked.headers;
        for (std::size_t at; (at = headers.find("HOST")) != std::string::npos;)
            headers.replace(at, 4, server.host());
        const Answer answer = server.ask(asked.method, asked.path, headers, asked.body);
        EXPECT_EQ(answer.status, asked.status) << answer.text.substr(0, 400);
        EXPECT_TRUE(frameRefused(answer)) << "no answer may be framed by another site: " << answer.head;
    }
}

TEST(Refusals, ByTheHostAndTheOriginTheRequestNames) { expectAnswered(origins); }
TEST(Refusals, ByTheMethodAndThePath) { expectAnswered(paths); }
TEST(Refusals, ByTheBodysTypeAndFields) { expectAnswered(bodies); }

// The request the script crashes in (an invalid access, its own handlers
// in place), or stops answering in, is told why.
struct Fault {
    const char* name;
    const char* library;
    const char* reason;
};

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, TheRequestUnderWayIsAnswered503WithTheReason) {
    ServeProcess server(fixtureStudio(GetParam().library));
    const Answer answer = server.act("/api/press", "{\"panel\":\"1\",\"control\":\"Route\"}");
    EXPECT_EQ(answer.status, 503) << answer.text;
    EXPECT_NE(answer.body.find(GetParam().reason), std::string::npos) << answer.body;
    EXPECT_NE(answer.head.find("Content-Type: application/json"), std::string::npos) << answer.head;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Faults,
    testing::Values(Fault{"faults", FIXTURE_FAULTS, "the script crashed during this request"},
                    Fault{"hangs", FIXTURE_HANGS, "the script did not answer this request"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

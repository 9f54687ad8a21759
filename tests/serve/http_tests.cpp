// serve's HTTP layer against real loopback sockets: each bound a client
// meets (the sizes, the times, the connections), each request refused as
// unreadable beside the near miss that is served, and the fairness that
// keeps one client from locking another out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/http_server.h"
#include "tests/serve/loopback_client.h"

using namespace std::chrono_literals;

namespace {

// Small bounds, so that each is reached quickly.
HttpLimits smallLimits() {
    HttpLimits limits;
    limits.connections = 8;
    limits.connectionsPerPeer = 4;
    limits.headSize = 1024;
    limits.bodySize = 256;
    limits.requestTime = 400ms;
    limits.idleTime = 800ms;
    limits.writeTime = 600ms;
    limits.streamBeat = 200ms;
    return limits;
}

// An HttpServer on a free loopback port, on a thread of its own. The
// handler echoes the request's method, path and body; /events opens a
// stream; /throw fails.
class LoopbackServer {
public:
    explicit LoopbackServer(HttpLimits limits = smallLimits()) {
        std::string error;
        listener_ = listenOn("127.0.0.1", 0, port_, error);
        if (listener_ < 0) throw std::runtime_error(error);
        server_ = std::make_unique<HttpServer>(
            listener_, [this](const HttpRequest& request) { return handle(request); }, channel_,
            std::vector<std::pair<std::string, std::string>>{{"X-Frame-Options", "DENY"}}, limits);
        thread_ = std::thread([this] { server_->run(); });
    }
    ~LoopbackServer() {
        server_->stop();
        thread_.join();
        server_.reset();
        ::close(listener_);
    }

    int port() const { return port_; }
    PushChannel& channel() { return channel_; }

private:
    HttpResponse handle(const HttpRequest& request) {
        if (request.path == "/throw") throw std::runtime_error("a fault of ours");
        HttpResponse response;
        if (request.path == "/events") {
            response.contentType = "text/event-stream";
            response.stream = channel_.open(PushChannel::frame("whole", "{}"));
            return response;
        }
        response.contentType = "text/plain";
        response.body = request.method + " " + request.path + " " + request.body;
        return response;
    }

    PushChannel channel_;
    int listener_ = -1;
    int port_ = 0;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
};

std::string get(const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: here\r\n" + headers + "\r\n";
}

std::string post(const std::string& body, const std::string& headers = "") {
    return "POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}

struct RequestCase {
    const char* name;
    std::string request;
    int status;
};

class Requests : public testing::TestWithParam<RequestCase> {};

// Each unreadable request beside the nearest one that is served.
TEST_P(Requests, AreAnsweredWithTheirStatus) {
    LoopbackServer server;
    Client client(server.port());
    client.send(GetParam().request);
    const Answer answer = client.answer();
    EXPECT_EQ(answer.status, GetParam().status) << answer.text;
    EXPECT_NE(answer.head.find("X-Frame-Options: DENY"), std::string::npos)
        << "on every answer: " << answer.head;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, Requests,
    testing::Values(
        RequestCase{"plain", get("/state"), 200},
        RequestCase{"head_at_its_limit", get("/state", "X-Pad: " + std::string(900, 'p') + "\r\n"), 200},
        RequestCase{"head_over_its_limit", get("/state", "X-Pad: " + std::string(1100, 'p') + "\r\n"), 431},
        RequestCase{"tab_in_a_value", get("/state", "X-A: a\tb\r\n"), 200},
        RequestCase{"nul_in_a_value", get("/state", std::string("X-A: a\0b\r\n", 10)), 400},
        RequestCase{"lone_cr_in_a_value", get("/state", "X-A: a\rb\r\n"), 400},
        RequestCase{"control_byte_in_a_value", get("/state", "X-A: a\x01z\r\n"), 400},
        RequestCase{"delete_in_a_value", get("/state", "X-A: a\x7fz\r\n"), 400},
        RequestCase{"host_twice", get("/state", "Host: elsewhere\r\n"), 400},
        RequestCase{"unreadable_line", "GET\r\nHost: here\r\n\r\n", 400},
        RequestCase{"http_1_0", "GET /state HTTP/1.0\r\n\r\n", 200},
        RequestCase{"http_2", "GET /state HTTP/2.0\r\nHost: here\r\n\r\n", 505}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Bodies, Requests,
    testing::Values(
        RequestCase{"at_its_limit", post(std::string(256, 'b')), 200},
        RequestCase{"over_its_limit_by_its_length", post(std::string(257, 'b')), 413},
        RequestCase{"length_stated_far_over_the_limit",
                    "POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 99999999\r\n\r\n", 413},
        RequestCase{
            "chunked",
            "POST /echo HTTP/1.1\r\nHost: here\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
            200},
        RequestCase{"chunked_over_its_limit",
                    "POST /echo HTTP/1.1\r\nHost: here\r\nTransfer-Encoding: chunked\r\n\r\n101\r\n" +
                        std::string(257, 'b') + "\r\n0\r\n\r\n",
                    413},
        // The second length would carry a request of its own in the body.
        RequestCase{"length_twice",
                    "POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 0\r\nContent-Length: 18\r\n\r\n"
                    "GET / HTTP/1.1\r\n\r\n",
                    400},
        RequestCase{
            "length_and_chunks",
            "POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3\r\nabc\r\n0\r\n\r\n",
            400},
        RequestCase{"coding_twice",
                    "POST /echo HTTP/1.1\r\nHost: here\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n0\r\n\r\n",
                    400},
        RequestCase{"other_coding", "POST /echo HTTP/1.1\r\nHost: here\r\nTransfer-Encoding: gzip\r\n\r\n",
                    501},
        RequestCase{"unreadable_length", "POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 1x\r\n\r\n",
                    400},
        RequestCase{"handler_fails", get("/throw"), 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Http, TheEchoSaysWhatTheRequestCarried) {
    LoopbackServer server;
    Client client(server.port());
    client.send(post("{\"a\":1}", "Content-Type: application/json\r\n"));
    EXPECT_EQ(client.answer().body, "POST /echo {\"a\":1}");
}

TEST(Http, ARequestNotWholeInItsTimeIsAnswered408WhileOneThatTricklesInTimeIsServed) {
    LoopbackServer server;
    Client slow(server.port());
    slow.send("GET /state HTTP/1.1\r\nHost: here\r\n");
    EXPECT_EQ(slow.answer(2s).status, 408);

    Client trickling(server.port());
    const std::string request = get("/state");
    // In four pieces over about half the request time: few enough sleeps that a
    // busy machine's late wake-ups cannot add up to the limit.
    const std::size_t piece = (request.size() + 3) / 4;
    for (std::size_t at = 0; at < request.size(); at += piece) {
        trickling.send(request.substr(at, piece));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(trickling.answer().status, 200);
}

TEST(Http, AnIdleConnectionIsClosedAfterItsTimeAndOneInUseIsKept) {
    LoopbackServer server;
    Client idle(server.port());
    Client used(server.port());
    for (int at = 0; at < 4; ++at) {
        std::this_thread::sleep_for(300ms);
        used.send(get("/state"));
        ASSERT_EQ(used.answer().status, 200) << "kept open while it asks, at " << at;
    }
    EXPECT_TRUE(idle.closedWithin(1s));
}

TEST(Http, AClientThatHalfClosesAfterItsRequestIsAnswered) {
    LoopbackServer server;
    Client client(server.port());
    client.send(get("/state"));
    client.halfClose();
    EXPECT_EQ(client.answer().status, 200);
}

TEST(Http, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
    LoopbackServer server;
    Client client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(client.answer().status, 100);
    client.send("ok");
    const Answer answer = client.answer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "POST /echo ok");
}

TEST(Http, ExpectContinueWithALengthOverTheLimitIsRefusedAtOnce) {
    LoopbackServer server;
    Client client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 9999\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(client.answer().status, 413);
}

TEST(Http, PipelinedRequestsAreAnsweredInTheirOrder) {
    LoopbackServer server;
    Client client(server.port());
    client.send(post("one") + post("two") + get("/three"));
    EXPECT_EQ(client.answer().body, "POST /echo one");
    EXPECT_EQ(client.answer().body, "POST /echo two");
    EXPECT_EQ(client.answer().body, "GET /three ");
}

// One client pipelines a burst and reads as fast as it can: a request on
// another connection still takes its turn, not the burst's.
TEST(Http, ABurstOnOneConnectionDoesNotKeepAnotherWaiting) {
    HttpLimits limits = smallLimits();
    limits.requestTime = 5s;
    limits.writeTime = 5s;
    LoopbackServer server(limits);
    constexpr int burst = 1900;
    std::string requests;
    for (int at = 0; at < burst; ++at) requests += get("/state");
    Client bursting(server.port());
    std::thread reader([&] {
        bursting.send(requests);
        for (int at = 0; at < burst; ++at)
            if (bursting.answer(5s).status != 200) return;
    });
    std::this_thread::sleep_for(5ms);
    Client probe(server.port());
    const auto asked = std::chrono::steady_clock::now();
    probe.send(get("/probe"));
    EXPECT_EQ(probe.answer().status, 200);
    const auto waited = std::chrono::steady_clock::now() - asked;
    reader.join();
    EXPECT_LT(waited, 250ms) << "the probe waited "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                             << " ms";
}

// At the limit of one address, the connection that has gone longest
// without a request answered makes room for the newcomer.
TEST(Http, AtTheLimitOfAnAddressTheConnectionIdleLongestMakesRoom) {
    LoopbackServer server;
    std::vector<Client> idle;
    for (int at = 0; at < 4; ++at) idle.emplace_back(server.port());
    std::this_thread::sleep_for(50ms);
    Client busy = std::move(idle[1]);
    busy.send(get("/state"));  // answered: no longer the idlest
    ASSERT_EQ(busy.answer().status, 200);
    Client newest(server.port());
    newest.send(get("/state"));
    EXPECT_EQ(newest.answer().status, 200);
    EXPECT_TRUE(idle[0].closedWithin(500ms)) << "the idlest made room";
    busy.send(get("/state"));
    EXPECT_EQ(busy.answer().status, 200) << "the one in use stays";
}

TEST(Http, AtTheLimitInAllTheConnectionIdleLongestOfAnyAddressMakesRoom) {
    LoopbackServer server;  // 8 in all, 4 from an address
    std::vector<Client> held;
    for (const char* from : {"127.0.0.2", "127.0.0.3"})
        for (int at = 0; at < 4; ++at) held.emplace_back(server.port(), from);
    Client newest(server.port(), "127.0.0.4");
    newest.send(get("/state"));
    EXPECT_EQ(newest.answer().status, 200);
    EXPECT_TRUE(held[0].closedWithin(500ms));
}

// Streams give way only to streams: connections of an address that are all
// streams leave no room, and the newcomer is refused.
TEST(Http, AtTheLimitOfAnAddressWithOnlyStreamsOpenTheNewcomerIsRefused503) {
    LoopbackServer server;
    std::vector<Client> streams;
    for (int at = 0; at < 4; ++at) {
        streams.emplace_back(server.port());
        streams.back().send(get("/events"));
        ASSERT_EQ(streams.back().answer().status, 200);
    }
    Client newest(server.port());
    newest.send(get("/state"));
    const Answer answer = newest.answer();
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.body.find("too many connections are open from 127.0.0.1"), std::string::npos)
        << answer.body;
}

// However many streams do not read, the newest page gets its stream and
// the frames published after it.
TEST(Http, StreamsThatNeverReadGiveWayToANewPage) {
    HttpLimits limits = smallLimits();
    limits.connections = 64;
    limits.connectionsPerPeer = 64;
    LoopbackServer server(limits);
    std::vector<Client> stalled;
    for (std::size_t at = 0; at < 2 * PushChannel::streamsAllowed; ++at) {
        stalled.emplace_back(server.port());
        stalled.back().send(get("/events"));
    }
    std::this_thread::sleep_for(100ms);
    Client page(server.port());
    page.send(get("/events"));
    ASSERT_EQ(page.answer().status, 200);
    server.channel().publish(PushChannel::frame("changes", "{\"taken\":true}"));
    EXPECT_TRUE(page.receives("event: changes\ndata: {\"taken\":true}", 1s));
    EXPECT_TRUE(stalled.front().closedWithin(1s)) << "the oldest made room";
}

TEST(Http, AStreamWithNothingToSaySendsItsBeat) {
    LoopbackServer server;
    Client page(server.port());
    page.send(get("/events"));
    ASSERT_EQ(page.answer().status, 200);
    EXPECT_TRUE(page.receives(": still here", 1s));
}

// A stream whose reader stops while frames keep coming is given up: at
// its write time once the socket's buffers are full, or at its backlog's
// bound. Read again afterwards, it ends; one still served would not.
TEST(Http, AStreamThatStopsReadingWhileFramesComeIsDropped) {
    LoopbackServer server;
    Client stalled(server.port(), nullptr, 4096);
    stalled.send(get("/events"));
    const std::string frame = PushChannel::frame("changes", std::string(64 * 1024, 'x'));
    for (int at = 0; at < 100; ++at) {
        server.channel().publish(frame);
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(smallLimits().writeTime + 200ms);
    EXPECT_TRUE(stalled.closedWithin(3s));
}

TEST(Http, AHeadRequestForAStreamGetsItsHeadAndLeavesNoStreamOpen) {
    LoopbackServer server;
    Client client(server.port());
    client.send("HEAD /events HTTP/1.1\r\nHost: here\r\n\r\n");
    const Answer answer = client.answer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("text/event-stream"), std::string::npos);
    EXPECT_TRUE(client.closedWithin(1s));
}

}  // namespace

// No client on the machine locks the operator out: while streams that
// never read, slow clients, hundreds of idle sockets from many loopback
// addresses, or a pipelined burst run against serve, a fresh page loads,
// picks and Takes, and sees the Take on its stream within a second.
//
// Long runs (tens of seconds each), so left out unless ULVO_STRESS=1:
//   ULVO_STRESS=1 build/default/tests/ulvo_serve_tests --gtest_filter='LockOut*'
// Each prints the figures it measured.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/serve/serve_process.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long millisecondsSince(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A page as the browser drives it: the page and the state loaded, the
// stream opened, the video panel shown, a destination and a source picked,
// Take; then the Take seen on the stream. Each time, in ms, or -1 when that
// step failed.
struct PageRun {
    long loaded = -1;     // the page, the state and the stream's first frame
    long taken = -1;      // the picks and the Take answered
    long seen = -1;       // from the Take sent to its route on the stream
    long whole = -1;      // all of it
    std::string failure;  // what went wrong, when something did
};

PageRun drivePage(const ServeProcess& server, int destination, int source) {
    PageRun run;
    const auto began = Clock::now();
    const std::string host = "Host: " + server.host() + "\r\n";
    Client requests(server.port());
    const auto ask = [&](const std::string& method, const std::string& path, const std::string& body) {
        std::string request = method + " " + path + " HTTP/1.1\r\n" + host;
        if (method == "POST")
            request +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        requests.send(request + "\r\n" + body);
        return requests.answer(1s);
    };
    if (ask("GET", "/", "").status != 200) return run.failure = "the page", run;
    if (ask("GET", "/api/state", "").status != 200) return run.failure = "the state", run;
    Client stream(server.port());
    stream.send("GET /api/events HTTP/1.1\r\n" + host + "\r\n");
    if (stream.answer(1s).status != 200 || !stream.receives("event: whole", 1s))
        return run.failure = "the stream", run;
    run.loaded = millisecondsSince(began);
    const auto pick = [&](const char* control, int item) {
        return ask("POST", "/api/pick",
                   "{\"panel\":\"3\",\"control\":\"" + std::string(control) +
                       "\",\"item\":" + std::to_string(item) + "}")
            .status;
    };
    if (ask("POST", "/api/press", "{\"panel\":\"50\",\"control\":\"Pnl_3\"}").status != 200)
        return run.failure = "the panel shown", run;
    if (pick("DestBtn", destination) != 200 || pick("SourceBtn", source) != 200)
        return run.failure = "the picks", run;
    const auto taking = Clock::now();
    const Answer take = ask("POST", "/api/press", "{\"panel\":\"3\",\"control\":\"Take\"}");
    if (take.status != 200) return run.failure = "the Take: " + take.text.substr(0, 200), run;
    run.taken = millisecondsSince(began);
    // The route's frame of changes names the destination's new source.
    if (!stream.receives("\"" + std::to_string(destination) + "\":" + std::to_string(source), 1s))
        return run.failure = "the Take on the stream", run;
    run.seen = millisecondsSince(taking);
    run.whole = millisecondsSince(began);
    return run;
}

// Clients that misbehave on their own thread until the test ends; each one
// closed by the server is opened again at once, as a persistent one would.
class Crowd {
public:
    struct Kind {
        const char* from;       // the loopback address they come from
        std::string opening;    // what each sends once connected
        std::string trickle{};  // what each sends again every `every`, if anything
        std::chrono::milliseconds every{0};
        int receiveBuffer = 0;  // a small buffer for those that never read
    };

    Crowd(int port, Kind kind, int count) : port_(port), kind_(std::move(kind)) {
        for (int at = 0; at < count; ++at) clients_.push_back(open());
        thread_ = std::thread([this] { keepUp(); });
    }
    ~Crowd() {
        done_ = true;
        thread_.join();
    }
    long reopened() const { return reopened_; }

private:
    std::unique_ptr<Client> open() {
        auto client = std::make_unique<Client>(port_, kind_.from, kind_.receiveBuffer);
        client->send(kind_.opening);
        return client;
    }

    void keepUp() {
        auto lastTrickle = Clock::now();
        while (!done_) {
            for (auto& client : clients_)
                if (client->closedWithin(0ms, false)) {
                    client = open();
                    ++reopened_;
                }
            if (kind_.every.count() && Clock::now() - lastTrickle >= kind_.every) {
                for (auto& client : clients_) client->send(kind_.trickle);
                lastTrickle = Clock::now();
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    int port_;
    Kind kind_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::atomic<bool> done_{false};
    std::atomic<long> reopened_{0};
    std::thread thread_;
};

class LockOut : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("ULVO_STRESS") || std::string(std::getenv("ULVO_STRESS")) != "1")
            GTEST_SKIP() << "a long stress run: ULVO_STRESS=1 runs it";
        // A socket for each of the crowd's clients, and the page's.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Pages driven one after another for `rounds`, each held to a second.
    void expectPagesServed(const ServeProcess& server, const char* under, int rounds = 6) {
        long worstLoad = 0, worstTake = 0, worstSeen = 0, worstWhole = 0;
        for (int round = 0; round < rounds; ++round) {
            const PageRun run = drivePage(server, 1 + round % 16, 1 + (round + 3) % 16);
            ASSERT_TRUE(run.failure.empty()) << under << ", round " << round << ": " << run.failure;
            worstLoad = std::max(worstLoad, run.loaded);
            worstTake = std::max(worstTake, run.taken);
            worstSeen = std::max(worstSeen, run.seen);
            worstWhole = std::max(worstWhole, run.whole);
            EXPECT_LT(run.whole, 1000) << under << ", round " << round;
            std::this_thread::sleep_for(1s);
        }
        std::cout << "[ figures ] " << under << ": worst of " << rounds << " pages: loaded " << worstLoad
                  << " ms, picked and taken " << worstTake << " ms, the Take on the stream " << worstSeen
                  << " ms after it was sent, all " << worstWhole << " ms\n";
    }
};

const std::string eventsRequest(const ServeProcess& server) {
    return "GET /api/events HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
}

TEST_F(LockOut, StreamsThatNeverRead) {
    ServeProcess server(exampleStudio(false));
    for (const int streams : {16, 64}) {
        Crowd stalled(server.port(), {"127.0.0.1", eventsRequest(server), "", 0ms, 4096}, streams);
        std::this_thread::sleep_for(500ms);
        expectPagesServed(server, (std::to_string(streams) + " streams that never read").c_str());
    }
}

TEST_F(LockOut, SlowClientsFromOneAddress) {
    ServeProcess server(exampleStudio(false));
    // Each trickles a request that never ends, a byte every half second.
    Crowd slow(
        server.port(),
        {"127.0.0.1", "GET /api/state HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Slow: ", "x", 500ms}, 40);
    std::this_thread::sleep_for(500ms);
    expectPagesServed(server, "40 slow clients from 127.0.0.1", 8);
    std::cout << "[ figures ] slow clients closed by the server and opened again: " << slow.reopened()
              << "\n";
}

TEST_F(LockOut, IdleSocketsFromManyAddresses) {
    ServeProcess server(exampleStudio(false));
    std::vector<std::unique_ptr<Crowd>> crowds;
    static const char* addresses[] = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15",
                                      "127.0.0.16", "127.0.0.17", "127.0.0.18", "127.0.0.19", "127.0.0.20",
                                      "127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24", "127.0.0.25",
                                      "127.0.0.26", "127.0.0.27", "127.0.0.28", "127.0.0.29", "127.0.0.30"};
    for (const char* from : addresses)
        crowds.push_back(std::make_unique<Crowd>(server.port(), Crowd::Kind{from, ""}, 30));
    std::this_thread::sleep_for(1s);
    expectPagesServed(server, "600 idle sockets from 20 loopback addresses");
    long reopened = 0;
    for (const auto& crowd : crowds) reopened += crowd->reopened();
    std::cout << "[ figures ] idle sockets closed to make room and opened again: " << reopened << "\n";
}

TEST_F(LockOut, APipelinedBurstOfStateRequests) {
    ServeProcess server(exampleStudio(false));
    constexpr int burst = 1900;
    std::string requests;
    for (int at = 0; at < burst; ++at)
        requests += "GET /api/state HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
    long worst = 0;
    int probes = 0;
    for (int round = 0; round < 3; ++round) {
        Client bursting(server.port());
        std::atomic<bool> read{false};
        std::thread reader([&] {
            bursting.send(requests);
            for (int at = 0; at < burst; ++at)
                if (bursting.answer(10s).status != 200) break;
            read = true;
        });
        while (!read) {
            Client probe(server.port());
            const auto asked = Clock::now();
            probe.send("GET /api/state HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n");
            ASSERT_EQ(probe.answer(2s).status, 200);
            worst = std::max(worst, millisecondsSince(asked));
            ++probes;
            std::this_thread::sleep_for(20ms);
        }
        reader.join();
    }
    std::cout << "[ figures ] a probe during 3 bursts of " << burst << " pipelined state requests: worst of "
              << probes << " probes " << worst << " ms\n";
    EXPECT_LT(worst, 250);
}

}  // namespace

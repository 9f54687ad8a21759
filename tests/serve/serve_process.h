// `ulvo-host serve` as a test runs it: a process of its own on a free
// loopback port, asked with raw requests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/serve/loopback_client.h"

// `ulvo-host serve` started on port 0; the port is read from what it prints.
class ServeProcess {
public:
    // Returns once the server has printed its address, so that a test can connect at once; output
    // that ends without one makes it throw with what was said.
    explicit ServeProcess(std::vector<std::string> arguments) {
        int output[2];
        if (pipe(output) != 0) throw std::runtime_error("no pipe");
        // execv takes its path from argv[0], so the program goes in front of the caller's
        // arguments; port 0 lets the system choose a free port.
        arguments.insert(arguments.begin(), {ULVO_HOST_PROGRAM, "serve", "--port", "0"});
        child_ = fork();
        if (child_ == 0) {
            dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(output[1]);
        std::string said;
        // The parent's write end is closed by now, so a child that dies gives end of file here,
        // not an endless wait.
        char c;
        while (said.find("/\n") == std::string::npos && ::read(output[0], &c, 1) == 1) said += c;
        // Held open until the destructor: a server that prints later would otherwise write to a
        // pipe without a reader.
        output_ = output[0];
        const std::size_t at = said.find("http://127.0.0.1:");
        if (at == std::string::npos) throw std::runtime_error("serve did not start: " + said);
        // 17 is the length of the prefix searched for; stoi stops at the slash, so "40123/" gives
        // 40123.
        port_ = std::stoi(said.substr(at + 17));
    }
    ~ServeProcess() {
        kill(child_, SIGTERM);
        int status = 0;
        // waitpid gives 0 while the child still runs, so it has up to 100 waits of 50 ms, five
        // seconds, to end in order.
        for (int wait = 0; wait < 100 && waitpid(child_, &status, WNOHANG) == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child_, SIGKILL);
        waitpid(child_, &status, 0);
        ::close(output_);
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // One request on a connection of its own.
    Answer ask(const std::string& method, const std::string& path, const std::string& headers = "",
               const std::string& body = "",
               std::chrono::milliseconds within = std::chrono::seconds(5)) const {
        Client client(port_);
        std::string request = method + " " + path + " HTTP/1.1\r\n" + headers;
        // A Host among the headers stands in place of the right one, so a test can ask under
        // another name; each header given must bring its own line end.
        if (headers.find("Host:") == std::string::npos) request += "Host: " + host() + "\r\n";
        if (!body.empty() || method == "POST")
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        client.send(request + "\r\n" + body);
        // The answer to a HEAD may name a length but carries no body; waiting for one would use up
        // the time.
        return client.answer(within, method != "HEAD");
    }

    Answer act(const std::string& path, const std::string& body,
               const std::string& type = "application/json") const {
        return ask("POST", path, "Content-Type: " + type + "\r\n", body);
    }

private:
    pid_t child_ = -1;
    int output_ = -1;
    int port_ = 0;
};

// The example studio with kavrin, its clock running unless `paused`.
inline std::vector<std::string> exampleStudio(bool paused = true) {
    std::vector<std::string> arguments = {"--studio", ULVO_SOURCE_DIR "/examples/studio", "--panels",
                                          ULVO_SOURCE_DIR "/panels", KAVRIN_LIBRARY};
    if (paused) arguments.insert(arguments.begin(), "--paused");
    return arguments;
}

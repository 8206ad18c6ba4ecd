/*
 * Runs a program as a child process and learns its ports by reading what it prints. SpawnProgram
 * hands back a stream on the child's output; the constructor reads it up to the ready line, so
 * port is settled once the object exists. Stopping goes through a signal and then Wait, which also
 * tells the destructor that there is nothing left to kill. Rpc and SignedInPlayer open HTTP
 * clients of their own, so they need only the port.
 */
#include "tests/server/app/ServerProcess.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/server/support/TestClient.hpp"

extern char** environ;

FILE* SpawnProgram(const char* binary, std::vector<std::string> args, pid_t& pid) {
    pid = -1;
    int out[2];
    if (pipe(out) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    // posix_spawn takes bare pointers, so they are collected only after the insert above, which
    // would move the strings, and args must outlive the call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copy of the write end; with this one still open, fgets would never
    // see the end of output.
    close(out[1]);
    return fdopen(out[0], "r");
}

ServerProcess::ServerProcess(const char* binary, std::vector<std::string> args) {
    _out = SpawnProgram(binary, std::move(args), _pid);
    // Lines until the ready line or the end of output (a refusal).
    char line[512];
    while (_out && std::fgets(line, sizeof line, _out)) {
        std::string text = line;
        if (size_t relay = text.find("relay on "); relay != std::string::npos) {
            size_t colon = text.rfind(':');
            relayPort = static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
            continue;
        }
        size_t at = text.find("ready on ");
        if (at == std::string::npos) continue;
        port = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
        break;
    }
}

ServerProcess::~ServerProcess() {
    if (_pid > 0 && !_reaped) {
        kill(_pid, SIGKILL);
        Wait();
    }
    if (_out) std::fclose(_out);
}

void ServerProcess::Terminate() { kill(_pid, SIGTERM); }

void ServerProcess::Kill() {
    kill(_pid, SIGKILL);
    Wait();
}

int ServerProcess::Wait() {
    int status = 0;
    waitpid(_pid, &status, 0);
    _reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Rpc(uint16_t port, const std::string& token, const std::string& id, const std::string& payload) {
    TestHttp http(port);
    return RpcPayload(http.Rpc(token, id, payload).body);
}

std::string SignedInPlayer(uint16_t port, const std::string& device) {
    TestHttp http(port);
    std::string token = JsonField(http.AuthenticateDevice(device).body, {"token"});
    std::string created =
        JsonField(Rpc(port, token, "sign_in",
                      R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"0.1.0","Language":"en"})"),
                  {"Data", "NewUser"});
    EXPECT_EQ(created, "true") << device;
    return token;
}

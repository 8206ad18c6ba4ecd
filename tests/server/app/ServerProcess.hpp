#pragma once
// racer-server (or any program) in a child process, for the tests that meet the real thing: its
// ports from the lines it prints, a stop as a service manager would ask for it, and the HTTP
// calls a player makes of it.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Starts a program with its standard output on a pipe; the pid is -1 when it did not start.
FILE* SpawnProgram(const char* binary, std::vector<std::string> args, pid_t& pid);

// racer-server in a child process; the ports come from the lines it prints before it is ready.
class ServerProcess {
public:
    ServerProcess(const char* binary, std::vector<std::string> args);
    // Killed, should it still run.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Asks it to stop, as a service manager would.
    void Terminate();
    // Kills without warning: nothing gets to flush or close.
    void Kill();
    // Its exit status once it has ended (-1 when it did not exit by itself).
    int Wait();

    // The HTTP port from the ready line, 0 when it never got ready; the relay's UDP port.
    uint16_t port = 0;
    uint16_t relayPort = 0;

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
    bool _reaped = false;
};

// A call of an RPC with the player's session token; its payload.
std::string Rpc(uint16_t port, const std::string& token, const std::string& id,
                const std::string& payload = "");
// A new player's session token, signed in once (so the server has made its profile).
std::string SignedInPlayer(uint16_t port, const std::string& device);

#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A game server the contract tests talk to over loopback: the bundled racer-server in-process
// on a manual clock, or a real Nakama running the game's module with its test clock on. Both
// run in virtual time that only the test moves, from ServerThread::StartMillis.
class ContractServer {
public:
    enum class Kind { Bundled, Nakama };

    virtual ~ContractServer() = default;
    virtual Kind Which() const = 0;
    virtual uint16_t Port() const = 0;
    // Moves the server's time on and returns once every race has followed it (the ticks due ran).
    virtual void Advance(int64_t millis) = 0;
    // Returns once every race has handled what reached it so far (a leave, say).
    virtual void Settle() = 0;
    // Stops and starts again on the same data.
    virtual void Restart() = 0;
    // Kills the server without warning and starts it again on the same data; false where the
    // server runs in the test's own process (racer-server's kill is tests/server/app's).
    virtual bool KillAndStart() = 0;
    // Live races.
    virtual size_t Matches() = 0;

    static constexpr const char* HttpKey = "racer-contract-http-key";
    static constexpr const char* StoreKey = "racer-contract-store-key";
    static constexpr const char* SessionKey = "racer-contract-session-key";

    // The bundled server (always there), or a real Nakama with the module: nothing, with the
    // reason in *why, when none is available (neither RACER_NAKAMA nor ../shared/nakama).
    static std::unique_ptr<ContractServer> Make(Kind kind, std::string* why);
    // A real Nakama with the module on the system's clock, for a whole client to play on; Advance
    // and Matches are for the test clock only.
    static std::unique_ptr<ContractServer> MakeRealTimeNakama(std::string* why);
    // Where a real Nakama's scripts are, if anywhere.
    static std::optional<std::string> NakamaFolder();
};

// A procedure called server to server with the HTTP key; the answer's text (unwrapped).
std::string ServerCall(uint16_t port, const std::string& id, const std::string& payload);

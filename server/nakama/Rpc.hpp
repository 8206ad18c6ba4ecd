#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Who calls a procedure: the session's user, or nobody for a server-to-server call with the
// HTTP key.
struct RpcContext {
    std::string userId;
    std::string username;
    std::map<std::string, std::string> vars;
    int64_t expiresAt = 0;
    std::string sessionId;  // set for calls over the realtime socket
    std::multimap<std::string, std::string> query;
};

// A procedure's answer: its payload text, or an error with a gRPC status code and a message.
struct RpcResult {
    bool ok = true;
    std::string payload;
    int code = 0;
    std::string message;

    static RpcResult Ok(std::string payload) { return {true, std::move(payload), 0, {}}; }
    static RpcResult Fail(int code, std::string message) { return {false, {}, code, std::move(message)}; }
};

using RpcFunction = std::function<RpcResult(const RpcContext&, const std::string& payload)>;

// The registered procedures, by id (ids are case-insensitive: kept and looked up in lower case).
class RpcRegistry {
public:
    void Register(const std::string& id, RpcFunction function);
    // Nothing when no procedure has this id.
    std::optional<RpcResult> Call(const std::string& id, const RpcContext& context,
                                  const std::string& payload) const;
    bool Has(const std::string& id) const;

private:
    std::map<std::string, RpcFunction> _functions;
};

#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/nakama/SessionToken.hpp"

class AccountStore;
class RpcRegistry;
class ServerClock;
class SessionDirectory;
struct NakamaSettings;
struct ServerKeys;

// One HTTP request as the front hands it over: the body already decoded from its coding.
struct HttpRequest {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    const std::string& Header(const std::string& lowerName) const;
};

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool compressible = true;
};

// A request target split into its path and its (decoded) query parameters.
struct Target {
    std::string path;
    std::multimap<std::string, std::string> query;  // names in snake_case
    bool Has(const std::string& name) const { return query.count(name) > 0; }
    std::string First(const std::string& name) const;
    static Target Parse(const std::string& target);
};

// The REST side of the Nakama protocol: device login, refresh, users, procedures, health.
class HttpApi {
public:
    HttpApi(const NakamaSettings& settings, const ServerKeys& keys, ServerClock& clock,
            AccountStore& accounts, RpcRegistry& rpcs, SessionDirectory& sessions);

    HttpReply Handle(const HttpRequest& request);
    // The session token of a socket upgrade (query "token" or a Bearer header, the header
    // first), verified; nothing when it is missing or invalid.
    std::optional<TokenClaims> AuthenticateSocket(const HttpRequest& request, const Target& target) const;
    // Error replies the front sends on its own.
    static HttpReply BodyTooLarge();
    static HttpReply BadBodyCoding();
    // Plain-text answers to requests that are not HTTP as it must be written; the connection
    // closes after them.
    static HttpReply MalformedRequest();
    static HttpReply HeaderTooLarge();

private:
    HttpReply AuthenticateDevice(const HttpRequest& request, const Target& target);
    HttpReply RefreshSession(const HttpRequest& request);
    HttpReply GetUsers(const HttpRequest& request, const Target& target);
    HttpReply CallRpc(const HttpRequest& request, const Target& target, const std::string& id);
    // Empty when the Basic header carries the server key; otherwise the 401 message.
    std::string CheckServerKey(const HttpRequest& request) const;
    std::optional<TokenClaims> BearerClaims(const HttpRequest& request, std::string& failure) const;
    std::string IssueSession(const TokenClaims& claims, bool created) const;

    const NakamaSettings& _settings;
    const ServerKeys& _keys;
    ServerClock& _clock;
    AccountStore& _accounts;
    RpcRegistry& _rpcs;
    SessionDirectory& _sessions;
};

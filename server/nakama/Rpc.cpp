/*
 * Keeps procedures in a map under lower-cased ids and runs them by id, turning a thrown
 * std::exception into a failed result for the caller.
 */
#include "server/nakama/Rpc.hpp"

#include <algorithm>
#include <cctype>

#include "base/Log.hpp"

namespace {
std::string Lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for most negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

void RpcRegistry::Register(const std::string& id, RpcFunction function) {
    // A second registration under the same id, in whatever case, replaces the first.
    _functions[Lower(id)] = std::move(function);
}

bool RpcRegistry::Has(const std::string& id) const { return _functions.count(Lower(id)) > 0; }

std::optional<RpcResult> RpcRegistry::Call(const std::string& id, const RpcContext& context,
                                           const std::string& payload) const {
    auto it = _functions.find(Lower(id));
    if (it == _functions.end()) return std::nullopt;
    try {
        return it->second(context, payload);
    } catch (const std::exception& e) {
        // A failing procedure is the server's fault: an internal error, never a crash.
        Log::Error("rpc {}: {}", it->first, e.what());
        return RpcResult::Fail(13, "Internal server error");
    }
}

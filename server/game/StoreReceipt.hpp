#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A purchase receipt of the local test store: the purchase's facts as JSON, signed with the
// store key that the server and the client's test store share. The payload travels as
// "<base64url(JSON)>.<base64url(HMAC-SHA256(key, first part))>".
struct StoreReceipt {
    std::string transactionId;
    std::string productId;
    std::string userId;  // the player who paid; nobody else may redeem it
    int64_t purchaseTime = 0;

    std::string Sign(std::string_view storeKey) const;
    // Nothing for a receipt that is malformed or was not signed with this key.
    static std::optional<StoreReceipt> Verify(std::string_view payload, std::string_view storeKey);
};

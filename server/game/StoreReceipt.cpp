/*
 * Turns a purchase into signed text and back. Sign encodes the JSON and signs the encoded text;
 * Verify checks the signature over that same text before it decodes or parses anything, so both
 * sides need the same key but not the same JSON layout.
 */
#include "server/game/StoreReceipt.hpp"

#include <boost/json.hpp>

#include "server/nakama/Crypto.hpp"

std::string StoreReceipt::Sign(std::string_view storeKey) const {
    boost::json::object o;
    o["TransactionId"] = transactionId;
    o["ProductId"] = productId;
    o["UserId"] = userId;
    o["PurchaseTime"] = purchaseTime;
    std::string body = crypto::Base64UrlEncode(boost::json::serialize(o));
    return body + "." + crypto::Base64UrlEncode(crypto::HmacSha256(storeKey, body));
}

std::optional<StoreReceipt> StoreReceipt::Verify(std::string_view payload, std::string_view storeKey) {
    size_t dot = payload.find('.');
    // Exactly one dot is allowed: "a.b" goes on, "ab" and "a.b.c" do not.
    if (dot == std::string_view::npos || payload.find('.', dot + 1) != std::string_view::npos)
        return std::nullopt;
    std::string_view body = payload.substr(0, dot);
    auto signature = crypto::Base64Decode(payload.substr(dot + 1));
    // The comparison takes the same time wherever the first difference lies, so its duration tells
    // nothing about the expected signature.
    if (!signature || !crypto::ConstantTimeEqual(*signature, crypto::HmacSha256(storeKey, body)))
        return std::nullopt;
    auto text = crypto::Base64Decode(body);
    if (!text) return std::nullopt;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(*text, ec);
    if (ec || !v.is_object()) return std::nullopt;
    const auto& o = v.as_object();
    // An id that is missing, not a string or empty counts as absent, and one absent id rejects the
    // receipt.
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end() || !it->value().is_string() || it->value().as_string().empty()) return std::nullopt;
        return std::string(it->value().as_string());
    };
    StoreReceipt r;
    auto transaction = str("TransactionId"), product = str("ProductId"), user = str("UserId");
    if (!transaction || !product || !user) return std::nullopt;
    r.transactionId = *transaction;
    r.productId = *product;
    r.userId = *user;
    // The time is optional: if it is missing or not an integer, it stays 0 and the receipt still
    // holds.
    if (auto it = o.find("PurchaseTime"); it != o.end() && it->value().is_int64())
        r.purchaseTime = it->value().as_int64();
    return r;
}

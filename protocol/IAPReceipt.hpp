#pragma once
#include "engine/json/Record.hpp"

// The app store's receipt of a purchase (the purchase service names it IAP::Receipt). Only
// Payload is used: it goes to the server unchanged and is never logged.
struct IAPReceipt {
    json::String Store;
    json::String TransactionID;
    json::String Payload;
};
BOOST_DESCRIBE_STRUCT(IAPReceipt, (), (Store, TransactionID, Payload))

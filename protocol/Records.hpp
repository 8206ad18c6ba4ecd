#pragma once
// Every record the client and the server exchange, in one include. Each area has its own
// header: Resource, Response (envelope and ResponseCode), Requests (ClientStore, the remote
// procedure ids and their request and response records), Profile, GameConfig,
// MatchMessages, Localization, IAPReceipt. Read and write them with engine/json/Json.hpp.
#include "protocol/GameConfig.hpp"
#include "protocol/IAPReceipt.hpp"
#include "protocol/Localization.hpp"
#include "protocol/MatchMessages.hpp"
#include "protocol/ObstacleCounts.hpp"
#include "protocol/Profile.hpp"
#include "protocol/Requests.hpp"
#include "protocol/Resource.hpp"
#include "protocol/Response.hpp"

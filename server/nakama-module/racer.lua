-- The game's procedures on a real Nakama, with the same records, status codes and economy as the
-- bundled server: sign-in and the profile, the configuration and localization downloads, idle
-- income, the obstacle shop, the player's map, store purchases and the race matchmaking. The
-- server is the authority over the economy; the client only shows what it answers.
local nk = require("nakama")
local R = require("racer_lib")

local TEXT_FIELD_LIMIT = 64
local STORE_KEY_DEFAULT = "racer-local-test-store"

local function refuse(code, message)
  return R.answer(code, nil, message)
end

local function profile_json(p)
  return R.record(
    "Name", p.Name, "Coin", R.clamp(p.Coin, R.INT32_MIN, R.INT32_MAX), "Gem", R.clamp(p.Gem, R.INT32_MIN, R.INT32_MAX),
    "Level", R.record("XP", p.XP, "Level", p.Level),
    "SignUpDate", p.SignUpDate, "LastOnline", p.LastOnline, "LastIdleCoinClaim", p.LastIdleCoinClaim,
    "ClientStore", p.ClientStore, "ClientVersion", p.ClientVersion, "IdleCoinCount", p.IdleCoinCount,
    "Language", p.Language)
end

local function obstacles_json(owned)
  local map = {}
  for k, v in pairs(owned or {}) do map[k] = v end
  return R.record("OwnedObstacles", R.dict(map))
end

-- Every procedure acts for the session's player; a server-to-server call has none.
local function for_player(body)
  return function(context, payload)
    if not context.user_id or context.user_id == "" then
      error({ "this procedure needs a player's session", 3 })
    end
    return body(context, payload or "")
  end
end

local function sign_in(context, payload)
  local request = R.object(payload)
  local version = request and R.string_field(request, "ClientVersion")
  local language = request and R.string_field(request, "Language")
  local store = request and R.store_field(request, "ClientStore")
  if not request or not version or not language or store == nil or #version > TEXT_FIELD_LIMIT
      or #language > TEXT_FIELD_LIMIT then
    return refuse(R.BAD_REQUEST, "a sign-in names the client version and language")
  end
  local store_name = store == 1 and "CAFE_BAZAAR" or "GOOGLE_PLAY"
  local now = R.now_seconds(context.env)
  local uid = context.user_id
  local created = R.transact({ R.profile_object(uid), R.obstacles_object(uid) }, function(read)
    local existing = read.profile.value
    if existing then
      existing.LastOnline = now
      existing.ClientStore = store_name
      existing.ClientVersion = version
      existing.Language = language
      return { R.put(read.profile, R.COLLECTION, "profile", uid, existing) }, false
    end
    local profile = {
      Name = context.username or "", Coin = 0, Gem = 0, XP = 0, Level = 1, SignUpDate = now,
      LastOnline = now, LastIdleCoinClaim = now, ClientStore = store_name, ClientVersion = version,
      IdleCoinCount = 0, Language = language,
    }
    local owned = {}
    for _, r in ipairs(R.new_player) do R.add_resource(profile, owned, r.id, r.amount) end
    return {
      R.put(read.profile, R.COLLECTION, "profile", uid, profile),
      R.put(read.obstacles, R.COLLECTION, "obstacles", uid, owned),
    }, true
  end)
  return R.answer(R.OK, R.record("NewUser", created, "ConfigVersion", R.config_version,
    "LocalizationVersion", R.localization_version))
end

local function get_profile(context)
  local read = R.read({ R.profile_object(context.user_id) })
  if not read.profile.value then return refuse(R.PROFILE_NOT_FOUND, "sign in first") end
  return R.answer(R.OK, profile_json(read.profile.value))
end

local function get_obstacles(context)
  local read = R.read({ R.profile_object(context.user_id), R.obstacles_object(context.user_id) })
  if not read.profile.value then return refuse(R.PROFILE_NOT_FOUND, "sign in first") end
  return R.answer(R.OK, obstacles_json(read.obstacles.value))
end

local function claim_idle_coins(context)
  local uid = context.user_id
  local now = R.now_seconds(context.env)
  return R.transact({ R.profile_object(uid), R.obstacles_object(uid) }, function(read)
    local profile = read.profile.value
    if not profile then return nil, refuse(R.PROFILE_NOT_FOUND, "sign in first") end
    local owned = 0
    for _, count in pairs(read.obstacles.value or {}) do owned = owned + math.max(0, count) end
    local elapsed = now - profile.LastIdleCoinClaim
    local coin, paid = R.income(owned, elapsed)
    if coin <= 0 then return nil, R.answer(R.OK, profile_json(profile)) end
    -- The part of a period not yet paid carries over; idle time beyond the cap is spent.
    local cap = R.general.IdleCoinMaxDuration or 0
    local carry = elapsed <= cap and elapsed - paid or 0
    profile.Coin = math.min(R.INT32_MAX, profile.Coin + coin)
    profile.LastIdleCoinClaim = now - carry
    profile.IdleCoinCount = coin
    profile.LastOnline = now
    return { R.put(read.profile, R.COLLECTION, "profile", uid, profile) }, R.answer(R.OK, profile_json(profile))
  end)
end

local function buy_obstacle(context, payload)
  local request = R.object(payload)
  local id = request and R.int_field(request, "ObstacleId")
  if not id then return refuse(R.BAD_REQUEST, "expected an obstacle id") end
  local obstacle = R.find_obstacle(id)
  if not obstacle then return refuse(R.BAD_REQUEST, "no such obstacle on sale") end
  local uid = context.user_id
  return R.transact({ R.profile_object(uid), R.obstacles_object(uid) }, function(read)
    local profile = read.profile.value
    if not profile then return nil, refuse(R.PROFILE_NOT_FOUND, "sign in first") end
    local owned = read.obstacles.value or {}
    local key = tostring(obstacle.Id)
    local entry = owned[key]
    local unlocked = (entry ~= nil and entry >= 0) or profile.Level >= R.unlock_level(obstacle.Id)
    if not unlocked then return nil, refuse(R.BAD_REQUEST, "this obstacle is still locked") end
    local copies = entry and math.max(0, entry) or 0
    local price = R.obstacle_price(obstacle, copies)
    if profile.Gem < price then return nil, refuse(R.NOT_ENOUGH_GEM, "not enough gems") end
    profile.Gem = profile.Gem - price
    owned[key] = copies + 1
    return {
      R.put(read.profile, R.COLLECTION, "profile", uid, profile),
      R.put(read.obstacles, R.COLLECTION, "obstacles", uid, owned),
    }, R.answer(R.OK, obstacles_json(owned))
  end)
end

local function get_game_map(context)
  local uid = context.user_id
  local read = R.read({ { R.MAPS, "map", uid, "map" }, R.profile_object(uid) })
  local map = read.map.value
  if not map then return refuse(R.NOT_FOUND, "no map yet") end
  return R.answer(R.OK, R.record(
    "Obstacles", R.list(map.Obstacles), "PositiveScore", map.PositiveScore or 0,
    "NegativeScore", map.NegativeScore or 0, "PlayedCount", map.PlayedCount or 0, "CreatorId", uid,
    "CreatorLastOnline", read.profile.value and read.profile.value.LastOnline or 0))
end

-- The most recently saved maps, for races whose players have none of their own.
local RECENT_MAPS = 32

local function upsert_game_map(context, payload)
  local request = R.object(payload)
  local obstacles = request and R.int_list_field(request, "Obstacles")
  if not obstacles or not R.is_valid_map(obstacles) then
    return refuse(R.BAD_REQUEST, "a map is " .. R.map_length() .. " valid obstacle indices")
  end
  local needed = {}
  for _, index in ipairs(obstacles) do
    local key = tostring(R.index_to_id(index))
    needed[key] = (needed[key] or 0) + 1
  end
  local uid = context.user_id
  local now = R.now_seconds(context.env)
  local stored = {}
  for i, v in ipairs(obstacles) do stored[i] = v end
  local answer = R.transact({ R.profile_object(uid), R.obstacles_object(uid), { R.MAPS, "map", uid, "map" } },
    function(read)
      local profile = read.profile.value
      if not profile then return nil, refuse(R.PROFILE_NOT_FOUND, "sign in first") end
      local owned = read.obstacles.value or {}
      for key, count in pairs(needed) do
        if (owned[key] or 0) < count then
          return nil, refuse(R.BAD_REQUEST, "the map uses obstacles the player does not own")
        end
      end
      local map = read.map.value or { PositiveScore = 0, NegativeScore = 0, PlayedCount = 0 }
      map.Obstacles = stored
      map.UpdateTime = now
      return { R.put(read.map, R.MAPS, "map", uid, map) },
        R.answer(R.OK, R.record("Obstacles", R.list(stored)))
    end)
  if string.find(answer, '"StatusCode":"Ok"', 1, true) then
    -- The list of recent maps other races may pick: newest first, one per creator.
    local name = context.username or ""
    local profile = R.read({ R.profile_object(uid) }).profile.value
    if profile then name = profile.Name end
    R.transact({ { R.MAPS, "recent", nil, "recent" } }, function(read)
      local recent = { { UserId = uid, Name = name, Obstacles = stored } }
      for _, m in ipairs((read.recent.value or {}).Maps or {}) do
        if m.UserId ~= uid and #recent < RECENT_MAPS then recent[#recent + 1] = m end
      end
      return { R.put(read.recent, R.MAPS, "recent", nil, { Maps = recent }) }
    end)
  end
  return answer
end

-- A store receipt: base64url(JSON body) "." base64url(HMAC-SHA256(store key, that text)).
local function verify_receipt(payload, store_key)
  local dot = string.find(payload, ".", 1, true)
  if not dot or string.find(payload, ".", dot + 1, true) then return nil end
  local body, signature = string.sub(payload, 1, dot - 1), string.sub(payload, dot + 1)
  local ok, expected = pcall(nk.hmac_sha256_hash, body, store_key)
  if not ok then return nil end
  local ok2, expected_text = pcall(nk.base64url_encode, expected, false)
  if not ok2 then return nil end
  signature = string.gsub(string.gsub(string.gsub(signature, "=+$", ""), "%+", "-"), "/", "_")
  expected_text = string.gsub(expected_text, "=+$", "")
  if #signature ~= #expected_text then return nil end
  local diff = 0
  for i = 1, #signature do
    if string.byte(signature, i) ~= string.byte(expected_text, i) then diff = diff + 1 end
  end
  if diff ~= 0 then return nil end
  local ok3, text = pcall(nk.base64url_decode, (string.gsub(string.gsub(string.gsub(body, "=+$", ""), "%+", "-"), "/", "_")), false)
  if not ok3 then return nil end
  local receipt = R.object(text)
  if not receipt then return nil end
  local function str(key)
    local v = receipt[key]
    if type(v) ~= "string" or v == "" then return nil end
    return v
  end
  local transaction, product, user = str("TransactionId"), str("ProductId"), str("UserId")
  if not transaction or not product or not user then return nil end
  return { transaction = transaction, product = product, user = user }
end

local function validate_purchase(context, payload)
  local refused = R.record("Ok", false)
  local request = R.object(payload)
  local receipt_text = request and R.string_field(request, "Receipt")
  local store = request and R.store_field(request, "Store")
  if not receipt_text or store == nil then return R.answer(R.BAD_REQUEST, refused, "expected a receipt") end
  local uid = context.user_id
  local store_key = (context.env and context.env.RACER_STORE_KEY) or STORE_KEY_DEFAULT
  -- The receipt itself is a secret of the purchase: it never reaches the log.
  local receipt = verify_receipt(receipt_text, store_key)
  if not receipt then
    nk.logger_warn("purchase refused for " .. uid .. ": the receipt does not verify")
    return R.answer(R.BAD_REQUEST, refused, "the receipt does not verify")
  end
  if receipt.user ~= uid then
    nk.logger_warn("purchase refused for " .. uid .. ": the receipt belongs to another player")
    return R.answer(R.BAD_REQUEST, refused, "the receipt belongs to another player")
  end
  local product, granted = R.find_product(receipt.product)
  if not product or not product.Active then return R.answer(R.BAD_REQUEST, refused, "no such product") end
  local function rewards_json(list)
    local out = {}
    for _, r in ipairs(list) do out[#out + 1] = R.resource_json(r.id, r.amount) end
    return R.list(out)
  end
  return R.transact({ R.profile_object(uid), R.obstacles_object(uid),
    { R.PURCHASES, receipt.transaction, nil, "purchase" } }, function(read)
    local earlier = read.purchase.value
    if earlier then
      -- Granted once: a repeat answers the same rewards and grants nothing.
      if earlier.UserId ~= uid then return nil, R.answer(R.BAD_REQUEST, refused, "already redeemed") end
      local again = {}
      for _, r in ipairs(earlier.Rewards or {}) do again[#again + 1] = { id = r.Id, amount = r.Amount } end
      return nil, R.answer(R.OK, R.record("Ok", true, "Rewards", rewards_json(again)))
    end
    local profile = read.profile.value
    if not profile then return nil, refuse(R.PROFILE_NOT_FOUND, "sign in first") end
    local owned = read.obstacles.value or {}
    local obstacles_changed = false
    for _, r in ipairs(granted) do
      obstacles_changed = R.add_resource(profile, owned, r.id, r.amount) or obstacles_changed
    end
    local kept = {}
    for _, r in ipairs(granted) do kept[#kept + 1] = { Id = r.id, Amount = r.amount } end
    local writes = {
      R.put(read.profile, R.COLLECTION, "profile", uid, profile),
      R.put(read.purchase, R.PURCHASES, receipt.transaction, nil, {
        UserId = uid, ProductId = receipt.product, Store = store == 1 and "CAFE_BAZAAR" or "GOOGLE_PLAY",
        Rewards = kept, CreateTime = R.now_seconds(context.env),
      }),
    }
    if obstacles_changed then writes[#writes + 1] = R.put(read.obstacles, R.COLLECTION, "obstacles", uid, owned) end
    nk.logger_info("purchase of " .. receipt.product .. " granted to " .. uid)
    return writes, R.answer(R.OK, R.record("Ok", true, "Rewards", rewards_json(granted)))
  end)
end

local function text_answer(text)
  return function()
    return R.answer(R.OK, text)
  end
end

nk.register_rpc(for_player(sign_in), "sign_in")
nk.register_rpc(for_player(get_profile), "get_player_profile")
nk.register_rpc(for_player(get_obstacles), "get_profile_map")
nk.register_rpc(for_player(claim_idle_coins), "claim_idle_coins")
nk.register_rpc(for_player(buy_obstacle), "buy_obstacle")
nk.register_rpc(for_player(get_game_map), "get_game_map")
nk.register_rpc(for_player(upsert_game_map), "upsert_game_map")
nk.register_rpc(for_player(validate_purchase), "validate_purchase")
nk.register_rpc(for_player(text_answer(R.config_text)), "get_config")
nk.register_rpc(for_player(text_answer(R.localization_text)), "get_localization")

require("racer_matchmaker")

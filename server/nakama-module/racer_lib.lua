-- The game's shared pieces on a real Nakama: JSON in the game's field order, the strict request
-- reading of the bundled server, the economy rules, the clock and the versioned storage of the
-- players' data. The race match and the procedures build on these.
local nk = require("nakama")
local content = require("racer_content")

local M = {}

M.INT32_MAX = 2147483647
M.INT32_MIN = -2147483648

-------------------------------------------------------------------------------------------------
-- JSON written in the game's field order: a record is a list of {key, value} pairs (made with
-- M.record), a list an array table marked with M.list, a text a Lua string; nil values are left
-- out as the bundled server leaves out null fields.
-------------------------------------------------------------------------------------------------
local RECORD, LIST, DICT = {}, {}, {}

function M.record(...)
  local fields = { ... }
  local out = { [RECORD] = true }
  for i = 1, #fields, 2 do
    out[#out + 1] = { fields[i], fields[i + 1] }
  end
  return out
end

function M.list(items)
  items = items or {}
  items[LIST] = true
  return items
end

-- A map with string keys, written in key order.
function M.dict(map)
  return { [DICT] = map or {} }
end

local function escape(s)
  return (string.gsub(s, '[%c"\\]', function(c)
    if c == '"' then return '\\"' end
    if c == "\\" then return "\\\\" end
    if c == "\n" then return "\\n" end
    if c == "\r" then return "\\r" end
    if c == "\t" then return "\\t" end
    if c == "\b" then return "\\b" end
    if c == "\f" then return "\\f" end
    return string.format("\\u%04X", string.byte(c))
  end))
end

local function write(v, out)
  local t = type(v)
  if t == "string" then
    out[#out + 1] = '"' .. escape(v) .. '"'
  elseif t == "number" then
    if v == math.floor(v) and v > -1e15 and v < 1e15 then
      out[#out + 1] = string.format("%d", v)
    else
      out[#out + 1] = tostring(v)
    end
  elseif t == "boolean" then
    out[#out + 1] = v and "true" or "false"
  elseif t == "table" and v[RECORD] then
    out[#out + 1] = "{"
    local first = true
    for _, field in ipairs(v) do
      if field[2] ~= nil then
        if not first then out[#out + 1] = "," end
        first = false
        out[#out + 1] = '"' .. escape(field[1]) .. '":'
        write(field[2], out)
      end
    end
    out[#out + 1] = "}"
  elseif t == "table" and v[DICT] then
    local keys = {}
    for k in pairs(v[DICT]) do keys[#keys + 1] = k end
    table.sort(keys)
    out[#out + 1] = "{"
    for i, k in ipairs(keys) do
      if i > 1 then out[#out + 1] = "," end
      out[#out + 1] = '"' .. escape(k) .. '":'
      write(v[DICT][k], out)
    end
    out[#out + 1] = "}"
  elseif t == "table" then
    out[#out + 1] = "["
    for i, item in ipairs(v) do
      if i > 1 then out[#out + 1] = "," end
      write(item, out)
    end
    out[#out + 1] = "]"
  else
    out[#out + 1] = "null"
  end
end

function M.encode(v)
  local out = {}
  write(v, out)
  return table.concat(out)
end

-------------------------------------------------------------------------------------------------
-- Reading requests as strictly as the bundled server: a record from an object, fields of the
-- wrong type refuse the whole request.
-------------------------------------------------------------------------------------------------
function M.decode(text)
  if type(text) ~= "string" or text == "" then return nil end
  local ok, value = pcall(nk.json_decode, text)
  if not ok then return nil end
  return value
end

-- A JSON object (not an array) as a Lua table; nil for anything else.
function M.object(text)
  local trimmed = type(text) == "string" and string.match(text, "^%s*(.-)%s*$") or ""
  if string.sub(trimmed, 1, 1) ~= "{" then return nil end
  local value = M.decode(trimmed)
  if type(value) ~= "table" then return nil end
  return value
end

function M.is_int32(v)
  return type(v) == "number" and v == math.floor(v) and v >= M.INT32_MIN and v <= M.INT32_MAX
end

function M.is_int64(v)
  return type(v) == "number" and v == math.floor(v) and v >= -9.2e18 and v <= 9.2e18
end

-- An integer field: absent is 0, anything but an integer that fits is a refusal (nil).
function M.int_field(record, key, is_int)
  local v = record[key]
  if v == nil then return 0 end
  if not (is_int or M.is_int32)(v) then return nil end
  return v
end

-- A string field: absent is false, anything but a string is a refusal (nil).
function M.string_field(record, key)
  local v = record[key]
  if v == nil then return false end
  if type(v) ~= "string" then return nil end
  return v
end

-- A list of int32: absent is false, anything but an array of int32 is a refusal (nil).
function M.int_list_field(record, key)
  local v = record[key]
  if v == nil then return false end
  if type(v) ~= "table" then return nil end
  local n = 0
  for _ in pairs(v) do n = n + 1 end
  if n ~= #v then return nil end
  for i = 1, #v do
    if not M.is_int32(v[i]) then return nil end
  end
  return v
end

local STORES = { GOOGLE_PLAY = 0, CAFE_BAZAAR = 1, ["0"] = 0, ["1"] = 1 }
-- The ClientStore enumeration: its member name or number, quoted or not; absent is GOOGLE_PLAY.
function M.store_field(record, key)
  local v = record[key]
  if v == nil then return 0 end
  if type(v) == "number" then return M.is_int32(v) and v or nil end
  if type(v) == "string" then return STORES[v] end
  return nil
end

-------------------------------------------------------------------------------------------------
-- Resources and the configuration
-------------------------------------------------------------------------------------------------
M.COIN, M.GEM, M.XP = 1, 2, 3
M.OBSTACLE_START = 1000
local RESOURCE_NAMES = { [0] = "None", [1] = "Coin", [2] = "Gem", [3] = "XP", [1000] = "Obstacle_Start" }
local RESOURCE_IDS = {}
for i = 1, 11 do RESOURCE_NAMES[1000 + i] = "Obstacle_" .. i end
for id, name in pairs(RESOURCE_NAMES) do RESOURCE_IDS[name] = id end

-- A resource id as the configuration writes it (a member name or a number); nil when unknown.
function M.resource_id(v)
  if type(v) == "number" then return v end
  if type(v) == "string" then return RESOURCE_IDS[v] or tonumber(v) end
  return nil
end

-- A resource in the game's JSON: its id by member name where it has one.
function M.resource_json(id, amount)
  return M.record("Id", RESOURCE_NAMES[id] or id, "Amount", amount)
end

M.config_text = content.config
M.localization_text = content.localization
M.config = nk.json_decode(content.config)
local localization = nk.json_decode(content.localization)
M.config_version = (M.config.General and M.config.General.Version) or 0
M.localization_version = localization.Version or 0

local function resources(list)
  local out = {}
  for _, r in ipairs(list or {}) do
    local id = M.resource_id(r.Id)
    if id then out[#out + 1] = { id = id, amount = r.Amount or 0 } end
  end
  return out
end

M.new_player = resources(M.config.NewPlayer and M.config.NewPlayer.Resources)
local general = M.config.General or {}
M.general = general

-------------------------------------------------------------------------------------------------
-- The economy rules (the same as the client shows and the bundled server applies)
-------------------------------------------------------------------------------------------------
local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end
M.clamp = clamp

-- Integer division truncating towards zero, as the game's rules compute.
local function div(a, b)
  local q = a / b
  if q >= 0 then return math.floor(q) end
  return math.ceil(q)
end

-- The gem price of the next copy with `owned` copies owned: +InflationRate% per copy, then
-- -Discount%, truncating at each step; saturates instead of overflowing.
function M.obstacle_price(obstacle, owned)
  local p = obstacle.Gem or 0
  local i = 0
  while i < owned and p < M.INT32_MAX do
    p = math.min(M.INT32_MAX, p + div((obstacle.InflationRate or 0) * p, 100))
    i = i + 1
  end
  p = p - div((obstacle.Discount or 0) * p, 100)
  return clamp(p, 0, M.INT32_MAX)
end

-- Idle income for `owned` obstacles `elapsed` seconds after the last claim: coins and the
-- seconds they paid for.
function M.income(owned, elapsed)
  local rates = M.config.CoinGenerationRates
  local period = general.IdleCoinPeriodInSeconds or 0
  if not rates or #rates == 0 or period <= 0 then return 0, 0 end
  if owned < (rates[1].OwnedObstacle or 0) then return 0, 0 end
  if elapsed < period then return 0, 0 end
  local capped = math.max(0, math.min(elapsed, general.IdleCoinMaxDuration or 0))
  local rate = 0
  for _, step in ipairs(rates) do
    if owned < (step.OwnedObstacle or 0) then break end
    rate = step.IdleGenerate or 0
  end
  local periods = math.floor(capped / period)
  return rate * periods, periods * period
end

function M.unlock_level(obstacle_id)
  for _, level in ipairs(M.config.PlayerLevels or {}) do
    for _, r in ipairs(level.Resources or {}) do
      if M.resource_id(r.Id) == obstacle_id then return (level.Level or 0) + 1 end
    end
  end
  return 1
end

function M.find_obstacle(obstacle_id)
  for _, o in ipairs(M.config.ObstacleShop or {}) do
    if o.Id == obstacle_id and o.Active then return o end
  end
  return nil
end

function M.find_product(product_id)
  for _, s in ipairs(M.config.Shop or {}) do
    if s.ProductId == product_id then return s, resources(s.Resources) end
  end
  return nil
end

-- Piece indices: 0 start, 1 finish, 2..12 the obstacles (ids 1001..1011).
M.FIRST_OBSTACLE_INDEX, M.LAST_OBSTACLE_INDEX = 2, 12
function M.is_obstacle_index(i)
  return M.is_int32(i) and i >= 2 and i <= 12
end
function M.index_to_id(i)
  if M.is_obstacle_index(i) then return i + 999 end
  return 1011
end

function M.map_length()
  local n = general.MapLength or 0
  if n <= 0 then return 5 end
  return n
end

function M.is_valid_obstacle(index)
  if not M.is_obstacle_index(index) then return false end
  local valid = general.ValidObstacles
  if not valid or #valid == 0 then return true end
  for _, v in ipairs(valid) do
    if v == index then return true end
  end
  return false
end

function M.is_valid_map(obstacles)
  if type(obstacles) ~= "table" or #obstacles ~= M.map_length() then return false end
  for _, index in ipairs(obstacles) do
    if not M.is_valid_obstacle(index) then return false end
  end
  return true
end

-- The level a running experience total reaches.
function M.level_for(xp)
  local levels = M.config.PlayerLevels or {}
  for i, level in ipairs(levels) do
    if (level.XpToNextLevel or 0) > xp then return i end
  end
  return #levels + 1
end

-- The match rewards of a rank: coins, gems, experience; nothing zero.
function M.rewards_for_rank(rank)
  for _, reward in ipairs(M.config.MatchRewards or {}) do
    if reward.Rank == rank then
      local out = {}
      if (reward.CoinReward or 0) > 0 then out[#out + 1] = { id = M.COIN, amount = reward.CoinReward } end
      if (reward.GemReward or 0) > 0 then out[#out + 1] = { id = M.GEM, amount = reward.GemReward } end
      if (reward.XpReward or 0) > 0 then out[#out + 1] = { id = M.XP, amount = reward.XpReward } end
      return out
    end
  end
  return {}
end

-- How far the course advances across each piece, by piece index (x sideways, y height, z length),
-- as the course is built: the shortest believable race follows from it.
local PIECE_OFFSETS = {
  [0] = { 0, 0, 2 }, [1] = { 0, 0, 2 }, [2] = { 0, -6, 16 }, [3] = { 0, 6, 4 }, [4] = { 0, 0, 14 },
  [5] = { 0, 0, 14 }, [6] = { 0, 0, 12 }, [7] = { 0, 0, 25 }, [8] = { 0, 0, 27 }, [9] = { -12, 0, 18 },
  [10] = { 0, 0, 10 }, [11] = { 0, 0, 16 }, [12] = { 0, 0, 12 },
}
local FASTEST_SPEED = 5.0
local function piece_length(index)
  local o = PIECE_OFFSETS[index]
  return math.sqrt(o[1] * o[1] + o[2] * o[2] + o[3] * o[3])
end
-- A lower bound on any runner's time over this map, in milliseconds.
function M.shortest_course_millis(obstacles)
  local length = piece_length(0) + piece_length(1)
  for _, index in ipairs(obstacles) do
    if M.is_obstacle_index(index) then length = length + piece_length(index) end
  end
  return math.floor(length / FASTEST_SPEED * 1000.0)
end

-------------------------------------------------------------------------------------------------
-- The clock: the system's, or under RACER_TEST_CLOCK (the start in milliseconds) a virtual one
-- that only the test procedure moves, so that tests wait hours of game time in no time.
-------------------------------------------------------------------------------------------------
M.CLOCK_KEY = "racer.clock"

function M.test_clock(env)
  local start = env and env.RACER_TEST_CLOCK
  if start == nil or start == "" then return nil end
  return tonumber(start)
end

function M.now_millis(env)
  local start = M.test_clock(env)
  if not start then return nk.time() end
  local v = nk.localcache_get(M.CLOCK_KEY)
  if v == nil then return start end
  return tonumber(v)
end

function M.now_seconds(env)
  return math.floor(M.now_millis(env) / 1000)
end

-------------------------------------------------------------------------------------------------
-- Storage: every player's data in the storage engine, written only by the server, with version
-- checks so that two changes at once never lose one another.
-------------------------------------------------------------------------------------------------
M.COLLECTION = "racer"
M.SYSTEM_USER = "00000000-0000-0000-0000-000000000000"
M.SEATS = "racer_seats"
M.PURCHASES = "racer_purchases"
M.MAPS = "racer_maps"

-- Reads objects: a list of {collection, key, user_id}; answers value and version per key as
-- out[key] = {value=..., version=...} (version "*" when absent: written only if still absent).
function M.read(objects)
  local reads = {}
  for _, o in ipairs(objects) do
    reads[#reads + 1] = { collection = o[1], key = o[2], user_id = o[3] }
  end
  local found = nk.storage_read(reads)
  local out = {}
  for _, o in ipairs(objects) do out[o[4] or o[2]] = { version = "*" } end
  for _, r in ipairs(found) do
    for _, o in ipairs(objects) do
      if o[1] == r.collection and o[2] == r.key and (o[3] or M.SYSTEM_USER) == (r.user_id or M.SYSTEM_USER) then
        out[o[4] or o[2]] = { value = r.value, version = r.version }
      end
    end
  end
  return out
end

-- Writes objects in one transaction, each only if still at the version read; false when another
-- change came first (the caller reads again and retries).
function M.write(objects)
  local writes = {}
  for _, o in ipairs(objects) do
    writes[#writes + 1] = {
      collection = o.collection, key = o.key, user_id = o.user_id, value = o.value,
      version = o.version, permission_read = 0, permission_write = 0,
    }
  end
  local ok, err = pcall(nk.storage_write, writes)
  if not ok then
    nk.logger_debug("racer: storage write refused: " .. tostring(err))
  end
  return ok
end

-- Runs change(read) until its writes land at the versions it read, at most a few times.
-- change answers (writes, result) or (nil, result) to stop without writing.
function M.transact(reads, change)
  for _ = 1, 8 do
    local read = M.read(reads)
    local writes, result = change(read)
    if writes == nil then return result end
    if #writes == 0 or M.write(writes) then return result end
  end
  error("racer: storage kept changing under a write")
end

function M.profile_object(user_id, slot)
  return { M.COLLECTION, "profile", user_id, slot }
end
function M.obstacles_object(user_id, slot)
  return { M.COLLECTION, "obstacles", user_id, slot }
end

function M.put(slot, collection, key, user_id, value)
  return { collection = collection, key = key, user_id = user_id, value = value, version = slot.version }
end

-- Adds a resource to a profile and its owned obstacles (saturating at the 32-bit limits).
function M.add_resource(profile, owned, id, amount)
  if id == M.COIN then
    profile.Coin = clamp(profile.Coin + amount, 0, M.INT32_MAX)
  elseif id == M.GEM then
    profile.Gem = clamp(profile.Gem + amount, 0, M.INT32_MAX)
  elseif id > M.OBSTACLE_START then
    local key = tostring(id)
    owned[key] = math.max(0, owned[key] or 0) + amount
    return true
  end
  return false
end

-- A Response envelope: Data (a record, a string or nil), StatusCode by name, Message.
local CODES = {
  [0] = "Ok", [-400] = "BadRequest", [-404] = "NotFound", [-201] = "ProfileNotFound",
  [-202] = "NotEnoughCoin", [-203] = "NotEnoughGem",
}
M.OK, M.BAD_REQUEST, M.NOT_FOUND, M.PROFILE_NOT_FOUND, M.NOT_ENOUGH_COIN, M.NOT_ENOUGH_GEM =
  0, -400, -404, -201, -202, -203

function M.answer(code, data, message)
  if message == "" then message = nil end
  return M.encode(M.record("Data", data, "StatusCode", CODES[code], "Message", message))
end

return M

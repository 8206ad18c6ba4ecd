-- "find_match": charges the match price on the server, seats the player in a race that is still
-- gathering (or opens one) and answers its id. "relay_seat": the relays' question, server to
-- server with the HTTP key, whether a user holds a seat in a live race. Under RACER_TEST_CLOCK,
-- "racer_test_clock" (also server to server) moves the virtual clock and tells how far each
-- race has followed it.
local nk = require("nakama")
local R = require("racer_lib")
local S = require("racer_seats")
local race = require("racer_match")

local HANDLER = "racer_match"

local function refusal(code)
  if code == R.PROFILE_NOT_FOUND then return "sign in first" end
  if code == R.NOT_ENOUGH_COIN then return "not enough coins" end
  if code == R.NOT_ENOUGH_GEM then return "not enough gems" end
  return "cannot enter a match"
end

local function answer_match(id)
  return R.answer(R.OK, R.record("MatchId", id))
end

local function signal(match_id, request)
  local ok, result = pcall(nk.match_signal, match_id, R.encode(request))
  if not ok then return nil end
  return result
end

-- The races still gathering, the longest-gathering first.
local function gathering_races()
  local ids = {}
  for _, r in ipairs(S.live_races()) do
    if r.Gathering then ids[#ids + 1] = r.MatchId end
  end
  return ids
end

local function match_cost()
  local cost = R.general.MatchCost
  if not cost then return { id = 0, amount = 0 } end
  return { id = R.resource_id(cost.Id) or 0, amount = cost.Amount or 0 }
end

local function find_match(context, payload)
  local uid = context.user_id
  if not uid or uid == "" then error({ "this procedure needs a player's session", 3 }) end
  local races = gathering_races()
  -- Asking again while seated in a gathering race answers the same race and charges nothing.
  for _, id in ipairs(races) do
    if signal(id, R.record("Op", "has", "UserId", uid)) == "yes" then return answer_match(id) end
  end
  local profile = R.read({ R.profile_object(uid) }).profile.value
  if not profile then return R.answer(R.PROFILE_NOT_FOUND, nil, refusal(R.PROFILE_NOT_FOUND)) end
  local name = profile.Name ~= "" and profile.Name or (context.username or "")
  local cost = match_cost()
  local seat = R.record("Op", "seat", "UserId", uid, "Name", name)
  -- The price is held with the seat before the seat exists, so whatever ends the seat finds the
  -- price to give back.
  local function try(id)
    local charged = S.charge_and_hold(id, uid, cost)
    if charged ~= R.OK then return charged end
    if signal(id, seat) == "yes" then return R.OK end
    S.refund_seat(id, uid)
    return nil
  end
  for _, id in ipairs(races) do
    local result = try(id)
    if result == R.OK then return answer_match(id) end
    if result ~= nil then return R.answer(result, nil, refusal(result)) end
  end
  local ok, created = pcall(nk.match_create, HANDLER, {})
  if not ok or not created then
    nk.logger_error("find_match: could not open a race: " .. tostring(created))
    error({ "Internal server error", 13 })
  end
  S.race_opened(created, R.now_millis(context.env))
  local result = try(created)
  if result == R.OK then return answer_match(created) end
  if result ~= nil then return R.answer(result, nil, refusal(result)) end
  error({ "Internal server error", 13 })
end

-- {"MatchId":…,"UserId":…} → {"Data":{"Seated":true|false}}; only with the HTTP key.
local function relay_seat(context, payload)
  if context.user_id and context.user_id ~= "" then
    error({ "only the relays ask this", 7 })
  end
  local request = R.object(payload)
  local match_id = request and R.string_field(request, "MatchId")
  local user_id = request and R.string_field(request, "UserId")
  if not match_id or not user_id or match_id == "" or user_id == "" then
    return R.answer(R.BAD_REQUEST, nil, "expected a match id and a user id")
  end
  local seated = signal(match_id, R.record("Op", "seated", "UserId", user_id)) == "yes"
  return R.answer(R.OK, R.record("Seated", seated))
end

-- {"AdvanceMillis":n} → the clock now and every live race's progress along it.
local function test_clock(context, payload)
  if context.user_id and context.user_id ~= "" then error({ "only tests move the clock", 7 }) end
  if not R.test_clock(context.env) then error({ "the test clock is off", 9 }) end
  local request = R.object(payload) or {}
  local advance = R.int_field(request, "AdvanceMillis", R.is_int64) or 0
  local now = R.now_millis(context.env) + math.max(0, advance)
  nk.localcache_put(R.CLOCK_KEY, now, 0)
  local races = {}
  for _, m in ipairs(S.live_races()) do
    local progress = nk.localcache_get(race.clock_key(m.MatchId))
    local time, loops = -1, 0
    if type(progress) == "string" then
      local t, l = string.match(progress, "^(%-?%d+) (%d+)$")
      time, loops = tonumber(t) or -1, tonumber(l) or 0
    end
    races[#races + 1] = R.record("MatchId", m.MatchId, "Time", time, "Loops", loops)
  end
  return R.encode(R.record("NowMillis", now, "Races", R.list(races)))
end

nk.register_rpc(find_match, "find_match")
nk.register_rpc(relay_seat, "relay_seat")
nk.register_rpc(test_clock, "racer_test_clock")

-- After a restart no race runs: the prices still held belong to races that never started.
nk.run_once(function(context)
  S.forget_races()
  local refunded = S.refund_unstarted_races()
  if refunded > 0 then
    nk.logger_info("gave back the price of " .. refunded .. " seats in races that never started")
  end
end)

-- What a race reads from and writes to the stored profiles: the entry price held with the seat,
-- refunds, the rewards of a rank with the level-ups they bring, and the maps players built.
local nk = require("nakama")
local R = require("racer_lib")

local M = {}

local function seat_key(match_id, user_id)
  return match_id .. "/" .. user_id
end

-- Takes the price from the profile and holds it with the seat in one write: Ok, ProfileNotFound,
-- NotEnoughCoin or NotEnoughGem. A price in anything but coins or gems costs nothing.
function M.charge_and_hold(match_id, user_id, cost)
  local amount = math.max(0, cost.amount)
  return R.transact({ R.profile_object(user_id), { R.SEATS, seat_key(match_id, user_id), nil, "seat" } },
    function(read)
      local profile = read.profile.value
      if not profile then return nil, R.PROFILE_NOT_FOUND end
      if cost.id == R.COIN then
        if profile.Coin < amount then return nil, R.NOT_ENOUGH_COIN end
        profile.Coin = profile.Coin - amount
      elseif cost.id == R.GEM then
        if profile.Gem < amount then return nil, R.NOT_ENOUGH_GEM end
        profile.Gem = profile.Gem - amount
      else
        amount = 0
      end
      return {
        R.put(read.profile, R.COLLECTION, "profile", user_id, profile),
        R.put(read.seat, R.SEATS, seat_key(match_id, user_id), nil,
          { MatchId = match_id, UserId = user_id, CostId = cost.id, CostAmount = amount }),
      }, R.OK
    end)
end

-- Gives back what the player paid for a seat in this race, once.
function M.refund_seat(match_id, user_id)
  local ok, err = pcall(R.transact, { R.profile_object(user_id), { R.SEATS, seat_key(match_id, user_id), nil, "seat" } },
    function(read)
      local seat = read.seat.value
      if not seat or seat.Settled then return nil end
      local writes = {}
      local amount = R.clamp(seat.CostAmount or 0, 0, R.INT32_MAX)
      local profile = read.profile.value
      if profile and amount > 0 and (seat.CostId == R.COIN or seat.CostId == R.GEM) then
        R.add_resource(profile, {}, seat.CostId, amount)
        writes[#writes + 1] = R.put(read.profile, R.COLLECTION, "profile", user_id, profile)
      end
      seat.Settled = true
      writes[#writes + 1] = R.put(read.seat, R.SEATS, seat_key(match_id, user_id), nil, seat)
      return writes
    end)
  if not ok then
    nk.logger_error("match refund for " .. user_id .. " failed: " .. tostring(err))
    return
  end
  pcall(nk.storage_delete, { { collection = R.SEATS, key = seat_key(match_id, user_id), user_id = nil } })
end

-- The race started: the prices of its seats stay paid. False when storage failed.
function M.release_seats(match_id, user_ids)
  local deletes = {}
  for _, uid in ipairs(user_ids) do
    deletes[#deletes + 1] = { collection = R.SEATS, key = seat_key(match_id, uid), user_id = nil }
  end
  if #deletes == 0 then return true end
  local ok, err = pcall(nk.storage_delete, deletes)
  if not ok then
    nk.logger_error("race " .. match_id .. ": could not mark its prices paid: " .. tostring(err))
  end
  return ok
end

-- Gives back every price still held: after a restart, those races never started.
function M.refund_unstarted_races()
  local refunded, cursor = 0, nil
  repeat
    local ok, objects, next_cursor = pcall(nk.storage_list, nil, R.SEATS, 100, cursor)
    if not ok then
      nk.logger_error("cannot list the held prices: " .. tostring(objects))
      return refunded
    end
    for _, o in ipairs(objects or {}) do
      local seat = o.value or {}
      if seat.MatchId and seat.UserId and not seat.Settled then
        M.refund_seat(seat.MatchId, seat.UserId)
        refunded = refunded + 1
      end
    end
    cursor = next_cursor
  until cursor == nil or cursor == ""
  return refunded
end

-- Adds coins, gems and experience; every level the experience passes adds that level's rewards
-- (coins, gems, obstacles). Levels only go up.
function M.grant_rewards(user_id, rewards)
  local ok, err = pcall(R.transact, { R.profile_object(user_id), R.obstacles_object(user_id) }, function(read)
    local profile = read.profile.value
    if not profile then return nil end
    for _, r in ipairs(rewards) do
      if r.amount > 0 then
        if r.id == R.XP then
          profile.XP = R.clamp(profile.XP + r.amount, 0, R.INT32_MAX)
        elseif r.id == R.COIN or r.id == R.GEM then
          R.add_resource(profile, {}, r.id, r.amount)
        end
      end
    end
    local reached = math.max(profile.Level, R.level_for(profile.XP))
    local owned = read.obstacles.value or {}
    local obstacles_changed = false
    local levels = R.config.PlayerLevels or {}
    for level = profile.Level, reached - 1 do
      local entry = levels[level]
      if level >= 1 and entry then
        for _, r in ipairs(entry.Resources or {}) do
          local id = R.resource_id(r.Id)
          if id and (r.Amount or 0) > 0 then
            if id > R.OBSTACLE_START then
              obstacles_changed = true
              R.add_resource(profile, owned, id, r.Amount)
            elseif id == R.COIN or id == R.GEM then
              R.add_resource(profile, owned, id, r.Amount)
            end
          end
        end
      end
    end
    profile.Level = reached
    local writes = { R.put(read.profile, R.COLLECTION, "profile", user_id, profile) }
    if obstacles_changed then writes[#writes + 1] = R.put(read.obstacles, R.COLLECTION, "obstacles", user_id, owned) end
    return writes
  end)
  if not ok then nk.logger_error("match rewards for " .. user_id .. " failed: " .. tostring(err)) end
end

-- The live races of this server: their ids in the order they opened, and whether each still
-- gathers players. Kept in storage (written with version checks), as Nakama's match listing
-- follows new races only after a while.
local RACES = { R.SEATS, "live-races", nil, "races" }

local function update_races(change)
  local ok, err = pcall(R.transact, { RACES }, function(read)
    local list = (read.races.value or {}).Races or {}
    local changed = change(list)
    if changed == nil then return nil end
    return { R.put(read.races, R.SEATS, "live-races", nil, { Races = changed }) }
  end)
  if not ok then nk.logger_error("cannot update the list of races: " .. tostring(err)) end
end

function M.live_races()
  return (R.read({ RACES }).races.value or {}).Races or {}
end

function M.race_opened(match_id, now)
  update_races(function(list)
    list[#list + 1] = { MatchId = match_id, Opened = now, Gathering = true }
    return list
  end)
end

function M.race_closed(match_id)
  update_races(function(list)
    for _, r in ipairs(list) do
      if r.MatchId == match_id then
        if not r.Gathering then return nil end
        r.Gathering = false
        return list
      end
    end
    return nil
  end)
end

function M.race_ended(match_id)
  update_races(function(list)
    local kept = {}
    for _, r in ipairs(list) do
      if r.MatchId ~= match_id then kept[#kept + 1] = r end
    end
    if #kept == #list then return nil end
    return kept
  end)
end

-- After a restart no race runs any more.
function M.forget_races()
  update_races(function(list)
    if #list == 0 then return nil end
    return {}
  end)
end

function M.profile_name(user_id)
  local read = R.read({ R.profile_object(user_id) })
  return read.profile.value and read.profile.value.Name or ""
end

-- A map one of these players built, else one another player built recently, else nothing; only
-- maps valid under the configuration's map rule qualify. random(n) picks 1..n.
function M.pick_map(user_ids, random)
  local own = {}
  for _, uid in ipairs(user_ids) do
    local read = R.read({ { R.MAPS, "map", uid, "map" }, R.profile_object(uid) })
    local map = read.map.value
    if map and R.is_valid_map(map.Obstacles) then
      own[#own + 1] = { obstacles = map.Obstacles, creator = read.profile.value and read.profile.value.Name or "" }
    end
  end
  if #own > 0 then return own[random(#own)] end
  local recent = R.read({ { R.MAPS, "recent", nil, "recent" } }).recent.value
  local valid = {}
  for _, m in ipairs(recent and recent.Maps or {}) do
    if R.is_valid_map(m.Obstacles) then valid[#valid + 1] = { obstacles = m.Obstacles, creator = m.Name or "" } end
  end
  if #valid == 0 then return nil end
  return valid[random(#valid)]
end

return M

-- The authoritative race on a real Nakama, as the bundled server runs it: gathers the players
-- find_match seated here, fills the empty seats with bots, sends the map and the seats, waits
-- until every runner is ready, and then judges two rounds from the finishes the runners' owners
-- report, paying the rewards as it announces them. Every client message is checked against who
-- sent it and what the race allows now.
local nk = require("nakama")
local R = require("racer_lib")
local S = require("racer_seats")

local TICK_RATE = 10
local TICK_MILLIS = 1000 / TICK_RATE
local MAX_SEATS = 4
-- The clients count down this long after the start and after the first round's end.
local ROUND1_COUNTDOWN_MILLIS = 3000
local ROUND2_COUNTDOWN_MILLIS = 8000
-- The clients shut their race down this long after the last round's end.
local ENDING_MILLIS = 5000
-- A runner's reported time may move its finish at most this much earlier than its arrival.
local FINISH_TOLERANCE_MILLIS = 500
-- A runner's reported time cannot fall short of the time since its ready by more than this.
local REPORT_SLACK_MILLIS = 2000

local OP_PREPARATION, OP_START, OP_FINISH, OP_END, OP_TERMINATE = 1, 2, 3, 4, 5
local OP_READY, OP_CLIENT_FINISH = 101, 102

local DEFAULT_MAP = { 2, 4, 6, 10, 12 }
local DEFAULT_CREATOR = "Racer"
local BOT_NAMES = { "Dash", "Bolt", "Zippy", "Turbo", "Nitro", "Comet", "Blaze", "Pixel", "Rocket", "Sprint",
  "Flash", "Breeze" }

local GATHERING, READY, ROUND1, ROUND2, ENDING = "gathering", "ready", "round1", "round2", "ending"
local INT64_MAX = 9.2e18

-- Labels find_match lists races by.
local LABEL_GATHERING, LABEL_RACING = "racer.gathering", "racer.racing"

local M = {}

-------------------------------------------------------------------------------------------------
-- A small seeded random source per race (the race's id seeds it), so picks are reproducible.
-------------------------------------------------------------------------------------------------
local function seed_of(text)
  local h = 5381
  for i = 1, #text do h = (h * 33 + string.byte(text, i)) % 2147483647 end
  return h
end

local function make_random(seed)
  local s = seed % 2147483647
  if s <= 0 then s = 1 end
  return function(n)
    s = (s * 48271) % 2147483647
    return (s % n) + 1
  end
end

-------------------------------------------------------------------------------------------------
-- Race logic; `st` is the race's state, `d` the dispatcher.
-------------------------------------------------------------------------------------------------
local function warn_drop(st, message, why)
  local session = message.sender.session_id
  if st.warned[session] then return end
  st.warned[session] = true
  nk.logger_warn(string.format("race %s: dropped op-code %d from %s: %s", st.id, message.op_code,
    message.sender.user_id, why))
end

local function racing(seat)
  return not seat.left and not seat.out
end

local function profile_json(seat, index)
  return R.record(
    "Profile", R.record("UserId", seat.user_id, "Name", seat.name, "Index", index - 1),
    "Bot", seat.bot, "State", seat.left and "left" or "joined", "Ready", seat.ready,
    "FinishTime", seat.finish_time, "Rank", seat.rank)
end

local function send(st, d, op, payload)
  d.broadcast_message(op, payload, nil, nil, true)
end

local function human_remains(st)
  for _, s in ipairs(st.seats) do
    if not s.bot and racing(s) then return true end
  end
  return false
end

local function everyone_ready(st)
  for _, s in ipairs(st.seats) do
    if not s.left and not s.ready then return false end
  end
  return true
end

local function humans_of(st)
  local ids = {}
  for _, s in ipairs(st.seats) do
    if not s.bot then ids[#ids + 1] = s.user_id end
  end
  return ids
end

local function finish_race(st, d, terminate)
  if st.over then return end
  st.over = true
  S.race_ended(st.id)
  if not st.started then
    for _, s in ipairs(st.seats) do
      if not s.bot then S.refund_seat(st.id, s.user_id) end
    end
  end
  if terminate then send(st, d, OP_TERMINATE, "{}") end
end

local function judged_finish(st, seat)
  -- The session is named after the match, so it cannot be older than the match.
  local session_start = math.max(st.created_at, st.session_start)
  local reported = math.min(seat.finish_time, seat.arrived_at - session_start)
  return math.max(session_start + reported, seat.arrived_at - FINISH_TOLERANCE_MILLIS)
end

-- The racing seats of this round in rank order: finishers by judged finish (ties by arrival),
-- then unfinished runners, then those who left.
local function rank_order(st)
  local finishers, running, gone = {}, {}, {}
  for _, i in ipairs(st.round_seats) do
    local seat = st.seats[i]
    if seat.finished then
      finishers[#finishers + 1] = i
    elseif racing(seat) then
      running[#running + 1] = i
    else
      gone[#gone + 1] = i
    end
  end
  -- A stable insertion sort: few runners, and equal keys keep their order.
  for a = 2, #finishers do
    local v = finishers[a]
    local b = a - 1
    local function before(x, y)
      local jx, jy = judged_finish(st, st.seats[x]), judged_finish(st, st.seats[y])
      if jx ~= jy then return jx < jy end
      return st.seats[x].arrival < st.seats[y].arrival
    end
    while b >= 1 and before(v, finishers[b]) do
      finishers[b + 1] = finishers[b]
      b = b - 1
    end
    finishers[b + 1] = v
  end
  for _, i in ipairs(running) do finishers[#finishers + 1] = i end
  for _, i in ipairs(gone) do finishers[#finishers + 1] = i end
  return finishers
end

local function round_complete(st)
  local finished, all_done = 0, true
  for _, i in ipairs(st.round_seats) do
    local seat = st.seats[i]
    if seat.finished then
      finished = finished + 1
    elseif racing(seat) then
      all_done = false
    end
  end
  -- The first round qualifies two runners; the second runs until both are in.
  return all_done or (st.round == 1 and finished >= 2)
end

local function start_round(st, now, round, countdown)
  st.round = round
  st.phase = round == 1 and ROUND1 or ROUND2
  local game_length = R.general.MatchPhaseGameLength or 0
  st.earliest_finish = now + countdown + st.shortest
  st.deadline = now + countdown + game_length * 1000
  for _, i in ipairs(st.round_seats) do
    local seat = st.seats[i]
    seat.finished, seat.finish_time, seat.arrived_at, seat.arrival, seat.rank = false, 0, 0, 0, 0
  end
end

local function end_round(st, d, now)
  local order = rank_order(st)
  local results, qualified = {}, {}
  for r, i in ipairs(order) do
    local seat = st.seats[i]
    seat.rank = r
    local goes_on = st.round == 1 and r <= 2 and not seat.left
    local rewards = {}
    -- Rewards go to those whose race is over; a runner who left earns nothing.
    if not goes_on and not seat.left then
      rewards = R.rewards_for_rank(r)
      if not seat.bot then S.grant_rewards(seat.user_id, rewards) end
    end
    if goes_on then
      qualified[#qualified + 1] = i
    elseif st.round == 1 then
      seat.out = true
    end
    local list = {}
    for _, reward in ipairs(rewards) do list[#list + 1] = R.resource_json(reward.id, reward.amount) end
    results[#results + 1] = R.record("Player", profile_json(seat, i), "Rewards", R.list(list))
  end
  send(st, d, OP_END, R.encode(R.record("Results", R.list(results), "Round", st.round)))
  if st.round == 1 and human_remains(st) then
    st.round_seats = qualified
    return start_round(st, now, 2, ROUND2_COUNTDOWN_MILLIS)
  end
  -- The clients play out their own ending; the match goes once they have.
  st.phase = ENDING
  st.deadline = now + ENDING_MILLIS
end

local function start_race(st, d, now)
  -- Whoever never became ready is out of the race as if gone.
  for _, s in ipairs(st.seats) do
    if not s.ready then s.left = true end
  end
  if not human_remains(st) then return finish_race(st, d, true) end
  st.started = true
  -- Until storage knows, a restart would refund a race that ran; the next ticks try again.
  st.prices_held = not S.release_seats(st.id, humans_of(st))
  local players = {}
  for i, s in ipairs(st.seats) do players[#players + 1] = profile_json(s, i) end
  send(st, d, OP_START, R.encode(R.record("Players", R.list(players))))
  st.round_seats = {}
  for i = 1, #st.seats do st.round_seats[i] = i end
  start_round(st, now, 1, ROUND1_COUNTDOWN_MILLIS)
end

local function close_gathering(st, d, now)
  d.match_label_update(LABEL_RACING)
  S.race_closed(st.id)
  -- Seats whose player never arrived are given back.
  local kept = {}
  for _, s in ipairs(st.seats) do
    if s.presence then
      kept[#kept + 1] = s
    else
      S.refund_seat(st.id, s.user_id)
    end
  end
  st.seats = kept
  if #st.seats == 0 then return finish_race(st, d, false) end

  local map = S.pick_map(humans_of(st), st.random)
  st.map = map and map.obstacles or DEFAULT_MAP
  st.creator = map and map.creator or DEFAULT_CREATOR
  st.shortest = R.shortest_course_millis(st.map)

  local names = {}
  for i, n in ipairs(BOT_NAMES) do names[i] = n end
  for i = #names, 2, -1 do
    local j = st.random(i)
    names[i], names[j] = names[j], names[i]
  end
  local next_name = 0
  for _, bot_id in ipairs(R.general.BotUserIds or {}) do
    if #st.seats >= MAX_SEATS then break end
    local taken = false
    for _, s in ipairs(st.seats) do
      if s.user_id == bot_id then taken = true end
    end
    if type(bot_id) == "string" and bot_id ~= "" and #bot_id <= 36 and not taken then
      st.seats[#st.seats + 1] = M.new_seat(bot_id, names[(next_name % #names) + 1], true)
      next_name = next_name + 1
    end
  end

  local players = {}
  for i, s in ipairs(st.seats) do players[#players + 1] = profile_json(s, i) end
  local obstacles = {}
  for i, v in ipairs(st.map) do obstacles[i] = v end
  st.phase = READY
  st.deadline = now + (R.general.MatchPhasePreparationLength or 0) * 1000
  send(st, d, OP_PREPARATION, R.encode(R.record(
    "Map", R.record("Obstacles", R.list(obstacles), "CreatorName", st.creator), "Players", R.list(players))))
end

-- The seat the sender may speak for under this user id: its own, or a bot it runs.
local function seat_for(st, message, user_id, claim_bot)
  local sender = message.sender.session_id
  for _, seat in ipairs(st.seats) do
    if seat.user_id == user_id then
      if not seat.bot then
        if seat.presence and seat.presence.session_id == sender then return seat end
        return nil
      end
      -- A bot is run by the connection that reported it ready; only a seated human's
      -- connection may take on one that has nobody.
      if seat.owner_session == "" and claim_bot then
        for _, s in ipairs(st.seats) do
          if not s.bot and not s.left and s.presence and s.presence.session_id == sender then
            seat.owner_session = sender
          end
        end
      end
      if seat.owner_session == sender then return seat end
      return nil
    end
  end
  return nil
end

local function read_client(message)
  local record = R.object(message.data)
  if not record then return nil, "not a record" end
  local user_id = R.string_field(record, "UserId")
  if user_id == nil then return nil, "not a record" end
  if not user_id then return nil, "no runner named" end
  return record, user_id
end

local function handle_ready(st, d, message, now)
  if st.phase ~= READY then return warn_drop(st, message, "not waiting for runners") end
  local record, user_id = read_client(message)
  if not record then return warn_drop(st, message, user_id) end
  if R.int_field(record, "Index") == nil then return warn_drop(st, message, "not a record") end
  local seat = seat_for(st, message, user_id, true)
  if not seat or seat.left then return warn_drop(st, message, "not the sender's runner") end
  if not seat.ready then seat.ready_at = message.receive_time end
  seat.ready = true
  if everyone_ready(st) then start_race(st, d, now) end
end

local function handle_finish(st, d, message, now)
  if st.phase ~= ROUND1 and st.phase ~= ROUND2 then return warn_drop(st, message, "no round running") end
  local record, user_id = read_client(message)
  if not record then return warn_drop(st, message, user_id) end
  local time = R.int_field(record, "Time", R.is_int64)
  if time == nil then return warn_drop(st, message, "not a record") end
  local seat = seat_for(st, message, user_id, true)
  if not seat or not racing(seat) then return warn_drop(st, message, "not the sender's runner in this round") end
  if seat.finished then return warn_drop(st, message, "finished already") end
  if time < 0 then return warn_drop(st, message, "negative time") end
  local arrived = message.receive_time
  if arrived < st.earliest_finish then
    return warn_drop(st, message, string.format("faster than the course allows (%d ms early)", st.earliest_finish - arrived))
  end
  if arrived > st.deadline then return warn_drop(st, message, "after the round's end") end
  if time < arrived - seat.ready_at - REPORT_SLACK_MILLIS then
    return warn_drop(st, message, "reported time shorter than the runner has been racing")
  end

  local before = {}
  for _, i in ipairs(st.round_seats) do
    if st.seats[i].finished then before[#before + 1] = { i, st.seats[i].rank } end
  end
  seat.finished = true
  seat.finish_time = time
  seat.arrived_at = arrived
  st.arrivals = st.arrivals + 1
  seat.arrival = st.arrivals
  st.session_start = math.min(st.session_start, seat.arrived_at - seat.finish_time)
  for r, i in ipairs(rank_order(st)) do st.seats[i].rank = r end

  local function announce(i)
    send(st, d, OP_FINISH, R.encode(R.record("Player", profile_json(st.seats[i], i), "Round", st.round)))
  end
  for i, s in ipairs(st.seats) do
    if s == seat then announce(i) end
  end
  -- A faster time reported later moves earlier finishers down; they hear their new place.
  for _, b in ipairs(before) do
    if st.seats[b[1]].rank ~= b[2] then announce(b[1]) end
  end
  if round_complete(st) then end_round(st, d, now) end
end

local function handle(st, d, message, now)
  if message.op_code == OP_READY then return handle_ready(st, d, message, now) end
  if message.op_code == OP_CLIENT_FINISH then return handle_finish(st, d, message, now) end
  return warn_drop(st, message, "unknown op-code")
end

-- One tick of the race at `now` with the messages that arrived since the last one.
local function tick(st, d, now, messages)
  if st.over then return end
  for _, message in ipairs(messages) do
    handle(st, d, message, now)
    if st.over then return end
  end
  st.ticks = st.ticks + 1
  if st.prices_held and st.ticks % TICK_RATE == 0 then st.prices_held = not S.release_seats(st.id, humans_of(st)) end
  if st.phase == GATHERING then
    local present = 0
    for _, s in ipairs(st.seats) do
      if s.presence then present = present + 1 end
    end
    if now >= st.deadline or present == MAX_SEATS then close_gathering(st, d, now) end
  elseif st.phase == READY then
    if now >= st.deadline or everyone_ready(st) then start_race(st, d, now) end
  elseif st.phase == ROUND1 or st.phase == ROUND2 then
    if now > st.deadline then end_round(st, d, now) end
  elseif st.phase == ENDING then
    if now >= st.deadline then finish_race(st, d, false) end
  end
end

-------------------------------------------------------------------------------------------------
-- Seats and the requests of find_match and the relay (match signals)
-------------------------------------------------------------------------------------------------
function M.new_seat(user_id, name, bot)
  return {
    user_id = user_id, name = name, bot = bot or false, presence = nil, owner_session = "", ready = false,
    left = false, out = false, finished = false, ready_at = 0, finish_time = 0, arrived_at = 0, arrival = 0, rank = 0,
  }
end

local function has_seat(st, user_id)
  for _, s in ipairs(st.seats) do
    if not s.bot and s.user_id == user_id then return true end
  end
  return false
end

local function is_open(st)
  return st.phase == GATHERING and not st.over and #st.seats < MAX_SEATS
end

-- A human of this race who has not left it; false once it is over.
local function is_seated(st, user_id)
  if st.over then return false end
  for _, s in ipairs(st.seats) do
    if not s.bot and not s.left and s.user_id == user_id then return true end
  end
  return false
end

-------------------------------------------------------------------------------------------------
-- The match handler. Under the test clock, the race runs its ticks on the virtual clock (as many
-- as the clock moved since the last loop), so tests run it in virtual time as on the bundled
-- server.
-------------------------------------------------------------------------------------------------
local function clock_key(id)
  return "racer.match." .. id
end

local function mark_progress(st, context)
  if st.test then
    nk.localcache_put(clock_key(st.id), string.format("%d %d", st.tick_time, st.loops), 0)
  end
end

function M.match_init(context, params)
  local now = R.now_millis(context.env)
  local st = {
    id = context.match_id, created_at = now, seats = {}, phase = GATHERING, started = false, prices_held = false,
    over = false, round = 0, deadline = now, session_start = INT64_MAX, earliest_finish = 0, arrivals = 0,
    map = nil, creator = nil, shortest = 0, round_seats = {}, warned = {}, ticks = 0,
    test = R.test_clock(context.env) ~= nil, tick_time = now, seen_clock = now, loops = 0, pending = {},
  }
  st.random = make_random(seed_of(context.match_id or "race"))
  st.deadline = now + (R.general.MatchPhaseStartLength or 0) * 1000
  mark_progress(st, context)
  return st, TICK_RATE, LABEL_GATHERING
end

function M.match_join_attempt(context, dispatcher, tick_, st, presence, metadata)
  if st.phase ~= GATHERING or st.over then return st, false, "the race has already started" end
  for _, seat in ipairs(st.seats) do
    if not seat.bot and seat.user_id == presence.user_id then
      if seat.presence and seat.presence.session_id ~= presence.session_id then
        return st, false, "already in this race"
      end
      return st, true
    end
  end
  return st, false, "no seat in this race"
end

function M.match_join(context, dispatcher, tick_, st, presences)
  for _, p in ipairs(presences) do
    for _, seat in ipairs(st.seats) do
      if not seat.bot and seat.user_id == p.user_id then seat.presence = p end
    end
  end
  return st
end

function M.match_leave(context, d, tick_, st, presences)
  for _, p in ipairs(presences) do
    local index
    for i, s in ipairs(st.seats) do
      if not s.bot and s.presence and s.presence.session_id == p.session_id then index = i end
    end
    if index then
      local seat = st.seats[index]
      if st.phase == GATHERING then
        -- Nobody has raced yet: the seat is freed and the price given back.
        S.refund_seat(st.id, seat.user_id)
        table.remove(st.seats, index)
      else
        seat.left = true
        if not st.started then S.refund_seat(st.id, seat.user_id) end
        -- The bots it ran may be taken over by whoever reports them next.
        for _, bot in ipairs(st.seats) do
          if bot.bot and bot.owner_session == p.session_id then bot.owner_session = "" end
        end
      end
    end
  end
  if not st.over then
    if st.phase == GATHERING then
      if #st.seats == 0 then finish_race(st, d, false) end
    elseif st.phase ~= ENDING and not human_remains(st) then
      finish_race(st, d, true)
    end
  end
  if st.over then
    nk.localcache_delete(clock_key(st.id))
    return nil
  end
  return st
end

function M.match_loop(context, d, tick_, st, messages)
  if st.over then
    nk.localcache_delete(clock_key(st.id))
    return nil
  end
  st.loops = st.loops + 1
  if not st.test then
    local now = R.now_millis(context.env)
    local arrived = {}
    for _, m in ipairs(messages) do
      arrived[#arrived + 1] = { sender = m.sender, op_code = m.op_code, data = m.data, receive_time = m.receive_time_ms or now }
    end
    tick(st, d, now, arrived)
  else
    -- The clock only moves while the test waits for the races to follow it, and nothing is sent
    -- meanwhile: what reached the race since its last loop arrived at the time that loop saw.
    for _, m in ipairs(messages) do
      st.pending[#st.pending + 1] = { sender = m.sender, op_code = m.op_code, data = m.data, receive_time = st.seen_clock }
    end
    local now = R.now_millis(context.env)
    st.seen_clock = now
    while st.tick_time + TICK_MILLIS <= now and not st.over do
      st.tick_time = st.tick_time + TICK_MILLIS
      local due = st.pending
      st.pending = {}
      tick(st, d, st.tick_time, due)
    end
  end
  if st.over then
    nk.localcache_delete(clock_key(st.id))
    return nil
  end
  mark_progress(st, context)
  return st
end

function M.match_terminate(context, d, tick_, st, grace_seconds)
  if not st.over then finish_race(st, d, true) end
  nk.localcache_delete(clock_key(st.id))
  return nil
end

-- find_match and the relay ask the race: {"Op":"has"|"seat"|"seated", "UserId":…, "Name":…}.
function M.match_signal(context, d, tick_, st, data)
  local request = R.object(data) or {}
  local op, user_id = request.Op, request.UserId
  if type(user_id) ~= "string" then return st, "no" end
  if op == "has" then
    return st, (st.phase == GATHERING and not st.over and has_seat(st, user_id)) and "yes" or "no"
  elseif op == "seat" then
    if not is_open(st) or has_seat(st, user_id) then return st, "no" end
    st.seats[#st.seats + 1] = M.new_seat(user_id, type(request.Name) == "string" and request.Name or "")
    return st, "yes"
  elseif op == "seated" then
    return st, is_seated(st, user_id) and "yes" or "no"
  end
  return st, "no"
end

M.LABEL_GATHERING = LABEL_GATHERING
M.clock_key = clock_key
return M

/*
 * Builds a fixed list of net messages by value: Hello, JoinReply and Spawn are filled field by
 * field, the smaller ones are written straight into the returned list. Spawn takes its object
 * fields from SampleFields, which declares a small layout and then supplies the words that match
 * it. Several values sit at an edge, such as epoch 65535, ObjectId::MaxCounter and 64-bit numbers
 * with the top bit set, so a field packed too narrowly would come back changed.
 */
#pragma once
#include <vector>

#include "engine/net/Messages.hpp"

// One message of every type with every field away from its default, for the codec's tests.
inline net::ObjectFields SampleFields() {
    net::ObjectFields fields;
    uint32_t number = 1000, flag = 1;
    // The order of these calls fixes the order of the words below: one for the number, a length
    // and two words for up to 5 bytes of text, one for the flag. A change here needs the same
    // change there, to keep 1 + 3 + 1 = 5 words.
    fields.layout.AddWords({&number, 1});
    fields.layout.AddText(5);
    fields.layout.AddWords({&flag, 1});
    // 742, the text "x\xC3\xA9" (3 bytes, packed into the first of its two words), true.
    fields.words = {742, 3, 'x' | 0xC3u << 8 | 0xA9u << 16, 0, 1};
    return fields;
}

inline std::vector<net::Message> SampleMessages() {
    using namespace net;
    Hello hello;
    hello.ApplicationVersion = "0.1.0";
    hello.SchemaHash = 0x0123456789ABCDEFull;
    hello.SessionName = "match-7f3a";
    hello.Credential = std::string(700, 'k');
    hello.AllowCreate = true;
    hello.TicksPerSecond = 30;
    JoinReply reply;
    reply.Player = 3;
    reply.Master = 1;
    reply.Players = {{PlayerEntry{1, "user-a"}, PlayerEntry{3, "user-\xC3\xA9"}}};
    reply.Scene = 2;
    reply.SceneSequence = 4;
    reply.TicksPerSecond = 60;
    reply.SimulationEpoch = 1'234'567;
    reply.SessionTime = 2'345'678;
    Spawn spawn;
    spawn.Object = ObjectId::Spawned(2, 77);
    spawn.Template = 9;
    spawn.Flags = ObjectFlags::AllowOverride | ObjectFlags::MasterClientObject;
    spawn.StateAuthority = 2;
    spawn.Epoch = 65535;
    spawn.InputAuthority = 4;
    spawn.SceneSequence = 4;
    spawn.Fields = SampleFields();
    return {
        hello,
        reply,
        Denied{DenyReason::SessionFull, "four players already"},
        PlayerJoined{PlayerEntry{4, "user-d"}},
        PlayerLeft{2, EndReason::TimedOut},
        MasterChanged{3},
        spawn,
        Despawn{ObjectId::SceneObject(0)},
        AuthorityRequest{ObjectId::Spawned(4, ObjectId::MaxCounter)},
        AuthorityRelease{ObjectId::Spawned(1, 1)},
        AuthorityChanged{ObjectId::SceneObject(12), NoPlayer, 7},
        AuthorityDenied{ObjectId::SceneObject(12), 1},
        SceneChange{-1, 0},
        SceneReady{4},
        Leave{EndReason::Left},
        Shutdown{EndReason::ServerClosing, "the server is restarting"},
        Ping{0xFFFFFFFFFFFFFFFFull},
        Pong{12, 0x8000000000000000ull},
    };
}

#pragma once
// The steps of a race that scripted racers take on a race fixture (the server-contract one or
// the bundled match's): the fixture gives Wait, Tick, Received, Only, Ready and the phases'
// lengths; this adds reading the seats of the server's messages and getting a race started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/support/RaceWire.hpp"

template <class Fixture>
class RaceSteps : public Fixture {
protected:
    using Racer = typename Fixture::Racer;
    using Seen = race_wire::Seen;
    static std::vector<Seen> Players(const std::string& payload) { return race_wire::Players(payload); }
    static std::vector<Seen> Results(const std::string& payload) { return race_wire::Results(payload); }
    static Seen Finished(const std::string& payload, int* round = nullptr) {
        return race_wire::Finished(payload, round);
    }
    static int Round(const std::string& payload) { return race_wire::Round(payload); }

    // Gathering ends, the preparation arrives, everyone reports ready (the first racer runs
    // the bots) and the race starts; the preparation's text.
    std::string ToStart(std::vector<Racer*> humans) {
        this->Wait(this->GatheringMillis());
        std::string preparation = this->Only(this->Received(*humans.front()), 1);
        for (Racer* h : humans) this->Ready(*h, h->userId);
        for (const auto& p : Players(preparation))
            if (p.bot) this->Ready(*humans.front(), p.userId);
        this->Tick();
        for (Racer* h : humans) {
            auto started = Players(this->Only(this->Received(*h), 2));
            for (const auto& p : started) EXPECT_TRUE(p.ready && p.state == "joined") << p.userId;
        }
        return preparation;
    }
    // Server time to the first instant a finish of this round is believable.
    void ToEarliestFinish(const std::string& preparation, int64_t countdown) {
        this->Wait(countdown + race_wire::Shortest(preparation));
    }
};

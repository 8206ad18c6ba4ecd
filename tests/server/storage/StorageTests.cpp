/*
 * Tests the storage layer on real database files, each in a temporary directory of its own. Each
 * case starts from a file migrated to the newest schema, then checks schema versions, accounts
 * found or created by device, or game data read back after the file is reopened. The stores work
 * on a Database passed in by reference, so each test declares the database before the store that
 * uses it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "server/storage/AccountStore.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "server/storage/Migrations.hpp"
#include "tests/support/TempDir.hpp"

namespace {
std::unique_ptr<Database> OpenMigrated(const std::filesystem::path& file) {
    std::string error;
    auto db = Database::Open(file, error);
    EXPECT_TRUE(db) << error;
    EXPECT_TRUE(Migrations::Apply(*db, Migrations::Schema(), error)) << error;
    return db;
}
}  // namespace

TEST(Migrations, RunOnceInOrderAndRefuseANewerDatabase) {
    TempDir dir;
    auto db = OpenMigrated(dir.Path() / "a.db");
    // Reads the newest version from the last step, so the schema list has to be in ascending
    // order.
    int newest = Migrations::Schema().back().version;
    EXPECT_EQ(Migrations::CurrentVersion(*db), newest);
    std::string error;
    EXPECT_TRUE(Migrations::Apply(*db, Migrations::Schema(), error)) << "applying again changes nothing";
    std::vector<Migrations::Step> failing = Migrations::Schema();
    // Numbered one above the newest so that it counts as pending; it is there to fail, by creating
    // a users table a second time.
    failing.push_back({newest + 1, "CREATE TABLE users (id TEXT);"});
    EXPECT_FALSE(Migrations::Apply(*db, failing, error));
    EXPECT_EQ(Migrations::CurrentVersion(*db), newest) << "a failed step leaves the version";
    // Leaving out the last step gives the schema an older program would know, while the file
    // already stands at the newest version.
    std::vector<Migrations::Step> older(Migrations::Schema().begin(), Migrations::Schema().end() - 1);
    EXPECT_FALSE(Migrations::Apply(*db, older, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(AccountStore, ConcurrentFirstLoginsOfOneDeviceMakeOneAccount) {
    TempDir dir;
    // The returned connection is dropped at once: only the migrated file is wanted, so that the
    // threads below race over the login and not over the migrations.
    OpenMigrated(dir.Path() / "racer.db");
    constexpr int kLogins = 6;
    std::vector<std::string> ids(kLogins);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kLogins; ++i) {
        threads.emplace_back([&, i] {
            // Each login on its own connection, as two server processes sharing a folder would.
            std::string error;
            auto db = Database::Open(dir.Path() / "racer.db", error);
            AccountStore accounts(*db);
            // Together with the loop below this is a barrier: no thread logs in until all six have
            // opened their connection, which makes the calls overlap.
            ++ready;
            while (ready < kLogins) std::this_thread::yield();
            int n = 0;
            // Each thread proposes its own id and names, thread 3 for example "user-3" with
            // "name3-0", then "name3-1". A login that wrongly made a second account would
            // therefore show up as a second id.
            auto login = accounts.FindOrCreateByDevice(
                "shared-device-01", "", "user-" + std::to_string(i), 100,
                [&] { return "name" + std::to_string(i) + "-" + std::to_string(n++); });
            // No lock is needed, as the vector already has its full size and each thread writes
            // only its own element.
            ids[i] = login.account.id;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
}

TEST(AccountStore, GeneratedNamesSkipTakenOnes) {
    TempDir dir;
    auto db = OpenMigrated(dir.Path() / "racer.db");
    AccountStore accounts(*db);
    ASSERT_EQ(accounts.FindOrCreateByDevice("device-a-0001", "alpha", "u1", 1, [] { return "x"; }).outcome,
              AccountStore::Outcome::Created);
    // The empty username below asks for a generated one. The generator offers "alpha" twice, which
    // is taken, so the third offer, "beta", is the one that must stick.
    std::vector<std::string> names{"alpha", "alpha", "beta"};
    size_t next = 0;
    auto login = accounts.FindOrCreateByDevice("device-b-0001", "", "u2", 1, [&] { return names[next++]; });
    EXPECT_EQ(login.account.username, "beta");
    // A name the caller asks for is not swapped for a generated one: "beta" is refused although
    // the generator could offer "x".
    EXPECT_EQ(accounts.FindOrCreateByDevice("device-c-0001", "beta", "u3", 1, [] { return "x"; }).outcome,
              AccountStore::Outcome::UsernameTaken);
}

TEST(GameStore, KeepsWhatWasCommittedAndDropsWhatWasNot) {
    TempDir dir;
    auto file = dir.Path() / "racer.db";
    {
        // The connection and the store end with this scope, so the checks further down read what
        // reached the file.
        auto db = OpenMigrated(file);
        AccountStore accounts(*db);
        accounts.FindOrCreateByDevice("device-a-0001", "alpha", "u1", 1, [] { return "x"; });
        GameStore store(*db);
        {
            Transaction t(*db);
            store.InsertProfile(
                ProfileRecord{"u1", "alpha", 10, 2, 0, 1, 5, 5, 5, "GOOGLE_PLAY", "0.1.0", 0, "en"});
            store.SetObstacle("u1", 1001, 2);
            store.UpsertMap("u1", {2, 3, 4, 5, 6}, 9);
            t.Commit();
        }
        {
            Transaction t(*db);
            // Were this write to survive, the obstacle would read back as 99 instead of the
            // committed 2.
            store.SetObstacle("u1", 1001, 99);
            // No commit: a failure half way leaves nothing behind.
        }
    }
    auto db = OpenMigrated(file);
    GameStore store(*db);
    EXPECT_EQ(store.FindProfile("u1")->coin, 10);
    EXPECT_EQ(store.Obstacles("u1"), (std::map<int, int>{{1001, 2}}));
    EXPECT_EQ(store.FindMap("u1")->obstacles, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_FALSE(store.FindProfile("u2"));
}

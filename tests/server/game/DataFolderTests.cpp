#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "base/Log.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/ServerKeys.hpp"
#include "server/storage/Database.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

namespace {
namespace fs = std::filesystem;

// The real start-up of the bundled server against data folders in the states a crash, a
// mistake or a second server leave behind.
class DataFolder : public ::testing::Test {
protected:
    void SetUp() override { Log::SetEcho(false); }
    void TearDown() override {
        Stop(running);
        Stop(other);
    }

    ServerHostSettings Settings() const {
        ServerHostSettings settings;
        settings.nakama.port = 0;
        settings.nakama.dataDir = dir.Path();
        return settings;
    }
    // Starts a server on the folder; the bound port, or 0 with the reason in error.
    uint16_t Start(std::unique_ptr<ServerHost>& host, std::string& error) {
        uint16_t port = 0;
        server.Run([&] {
            host = std::make_unique<ServerHost>(server.Io(), &server.Clock());
            if (auto bound = host->Start(Settings(), error))
                port = *bound;
            else
                host.reset();
        });
        return port;
    }
    void Stop(std::unique_ptr<ServerHost>& host) {
        server.Run([&] { host.reset(); });
    }
    // A server ran on the folder, a player logged in, and it stopped.
    void RanBefore() {
        std::string error;
        uint16_t port = Start(running, error);
        ASSERT_NE(port, 0) << error;
        TestHttp http(port);
        for (const char* device : {"device-folder-0001", "device-folder-0002", "device-folder-0003"})
            ASSERT_EQ(http.AuthenticateDevice(device).status, 200);
        Stop(running);
    }
    fs::path Database() const { return dir.Path() / ServerHost::DatabaseFile; }

    TempDir dir;
    ServerThread server;
    std::unique_ptr<ServerHost> running;
    std::unique_ptr<ServerHost> other;
};

TEST_F(DataFolder, OnlyANewFolderStartsWithoutAccountsAndBrokenOnesAreRefused) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* refusal;  // part of the error; null when the server starts
    };
    const Case cases[] = {
        {"a new folder", [] {}, nullptr},
        {"a server's folder", [this] { RanBefore(); }, nullptr},
        {"an emptied database beside the server's keys",
         [this] {
             RanBefore();
             fs::resize_file(Database(), 0);
         },
         "is empty"},
        {"a deleted database beside the server's keys",
         [this] {
             RanBefore();
             fs::remove(Database());
         },
         "is missing"},
        {"a database with damaged pages",
         [this] {
             RanBefore();
             // Everything after the first page (the schema) is overwritten.
             auto size = static_cast<std::streamoff>(fs::file_size(Database()));
             std::fstream file(Database(), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096);
             for (std::streamoff i = 4096; i < size; ++i) file.put(static_cast<char>(0x5a ^ (i & 0xff)));
         },
         "is damaged"},
        {"a database replaced by something else",
         [this] {
             RanBefore();
             std::ofstream(Database(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         },
         "file is not a database"},
        {"a folder another server runs on",
         [this] {
             std::string error;
             ASSERT_NE(Start(other, error), 0) << error;
         },
         "in use by another racer-server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
        c.prepare();
        bool existed = fs::exists(Database());
        uintmax_t size = existed ? fs::file_size(Database()) : 0;
        std::string error;
        uint16_t port = Start(running, error);
        if (!c.refusal) {
            ASSERT_NE(port, 0) << error;
            EXPECT_EQ(TestHttp(port).AuthenticateDevice("device-folder-0001").status, 200);
            continue;
        }
        EXPECT_EQ(port, 0);
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find(dir.Path().string()), std::string::npos)
            << "the error names the folder: " << error;
        // A refused folder is left as it was found.
        EXPECT_EQ(fs::exists(Database()), existed);
        if (existed) {
            EXPECT_EQ(fs::file_size(Database()), size);
        }
    }
}

TEST_F(DataFolder, TheFolderIsFreeAgainOnceItsServerStops) {
    std::string error;
    ASSERT_NE(Start(other, error), 0) << error;
    EXPECT_EQ(Start(running, error), 0);
    Stop(other);
    EXPECT_NE(Start(running, error), 0) << error;
}

TEST_F(DataFolder, AWriteLockHeldElsewhereFailsWritesWithoutStallingTheServer) {
    std::string error;
    uint16_t port = Start(running, error);
    ASSERT_NE(port, 0) << error;
    // Some other program (a backup, an admin's shell) holds the database's write lock.
    auto foreign = Database::Open(Database(), error);
    ASSERT_TRUE(foreign) << error;
    auto held = std::make_unique<Transaction>(*foreign);

    // New accounts need a write. The server has one thread: had each login waited out a long
    // lock, the later ones would not be answered within the test client's patience.
    constexpr int kLogins = 4;
    std::vector<int> statuses(kLogins);
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i)
        logins.emplace_back([&, i] {
            statuses[i] = TestHttp(port).AuthenticateDevice("device-locked-000" + std::to_string(i)).status;
        });
    for (auto& t : logins) t.join();
    for (int status : statuses) EXPECT_EQ(status, 500) << "a server error the client retries";

    held.reset();
    EXPECT_EQ(TestHttp(port).AuthenticateDevice("device-locked-0000").status, 200);
}
}  // namespace

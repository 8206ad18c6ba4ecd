/*
 * Starts applications on temporary data folders and checks the device id that Platform reports for
 * them: its form, that it stays with its folder, and that another folder gets another one. A
 * helper runs one whole application per call and hands back its id, so a call stands for one
 * launch of the program. The test then turns to the id's file, first for its permissions and
 * afterwards by overwriting it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Platform.hpp"
#include "tests/support/TempDir.hpp"

namespace {
std::string DeviceIdOf(const std::filesystem::path& dataFolder, bool desktop = true) {
    // The application ends with this call, so a second call on the same folder is a restart.
    Application app(desktop ? PlatformServices::Desktop(dataFolder) : PlatformServices::Headless(dataFolder));
    const std::string id = Platform::DeviceUniqueIdentifier();
    EXPECT_EQ(Platform::DeviceUniqueIdentifier(), id) << "one id for the whole run";
    return id;
}

std::string MachineId() {
    // Where this file does not exist, getline leaves the string empty and the caller skips its
    // comparison.
    std::ifstream in("/etc/machine-id");
    std::string machine;
    std::getline(in, machine);
    return machine;
}
}  // namespace

TEST(Platform, EachDataFolderIsADeviceOfItsOwnThatKeepsItsIdAcrossRestarts) {
    Log::SetEcho(false);
    TempDir first, second;
    const std::string id = DeviceIdOf(first.Path());
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(DeviceIdOf(first.Path()), id) << "a restart keeps the id";
    EXPECT_EQ(DeviceIdOf(first.Path(), false), id) << "headless runs of the folder are the same device";
    EXPECT_NE(DeviceIdOf(second.Path()), id) << "another data folder is another device";
    if (const std::string machine = MachineId(); !machine.empty()) {
        EXPECT_EQ(id.find(machine), std::string::npos);
    }

    // Only its owner may read the id: it is what logs the player in.
    const auto file = first.Path() / PlatformServices::DeviceIdFileName;
    const auto permissions = std::filesystem::status(file).permissions();
    using std::filesystem::perms;
    // Only the group and other bits pass the mask: 0600 gives none, while 0644 would leave 0044.
    EXPECT_EQ(permissions & (perms::group_all | perms::others_all), perms::none);
    EXPECT_FALSE(
        std::filesystem::exists(first.Path() / (std::string(PlatformServices::DeviceIdFileName) + ".tmp")));

    // A file that holds no id is replaced by a new one, which then stays.
    first.Write(PlatformServices::DeviceIdFileName, "not a device id\n");
    const std::string replaced = DeviceIdOf(first.Path());
    EXPECT_NE(replaced, id);
    EXPECT_EQ(replaced.size(), 32u);
    EXPECT_EQ(DeviceIdOf(first.Path()), replaced);
    Log::SetEcho(true);
}

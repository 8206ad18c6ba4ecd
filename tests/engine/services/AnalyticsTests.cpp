#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/Analytics.hpp"
#include "tests/support/TempDir.hpp"

using analytics::LocalAnalytics;

namespace {
std::vector<boost::json::object> Lines(const std::filesystem::path& file) {
    std::vector<boost::json::object> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(boost::json::parse(line).as_object());
    return lines;
}
}  // namespace

TEST(LocalAnalytics, WritesOneLinePerDesignEventWithTheBuildTheDimensionAndTheTime) {
    TempDir dir;
    int64_t now = 1'800'000'000'000;
    LocalAnalytics service(dir.Path(), LocalAnalytics::DefaultMaxBytes, [&] { return now; });
    service.AddDesignEvent("early", 1.0f);
    service.ConfigureBuild("1.4.0");
    service.Initialize();
    service.SetCustomDimension01("google");
    service.AddDesignEvent("notif", 3.0f);
    now += 5;
    service.AddDesignEvent("menu:open", std::nullopt);
    service.AddDesignEvent("odd", std::nanf(""));

    auto lines = Lines(service.File());
    ASSERT_EQ(lines.size(), 3u) << "the event before Initialize is dropped";
    EXPECT_EQ(lines[0], boost::json::parse(R"({"build":"1.4.0","dimension01":"google","event":"notif",)"
                                           R"("value":3.0,"time":1800000000000})"));
    EXPECT_EQ(lines[1].at("event"), "menu:open");
    EXPECT_FALSE(lines[1].contains("value")) << "an event without a value carries none";
    EXPECT_EQ(lines[1].at("time"), 1'800'000'000'005);
    EXPECT_FALSE(lines[2].contains("value")) << "not-a-number is no JSON value";
}

TEST(LocalAnalytics, AFullFileMovesAsideAndANewOneStarts) {
    TempDir dir;
    LocalAnalytics service(dir.Path(), 300, [] { return int64_t(0); });
    service.Initialize();
    // Each line is about 80 bytes: three fit into 300, the fourth starts a new file.
    for (int i = 0; i < 7; ++i) service.AddDesignEvent("event_" + std::to_string(i), float(i));
    auto current = Lines(service.File());
    auto rotated = Lines(service.RotatedFile());
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(rotated.empty());
    EXPECT_LE(std::filesystem::file_size(service.File()), 300u);
    EXPECT_LE(std::filesystem::file_size(service.RotatedFile()), 300u);
    EXPECT_EQ(current.back().at("event"), "event_6") << "the newest event is in the current file";
    EXPECT_EQ(rotated.back().at("event").as_string(), "event_" + std::to_string(6 - int(current.size())))
        << "the one before it in the old file";
}

TEST(LocalAnalytics, AFolderThatCannotBeWrittenLosesTheEventsQuietly) {
    TempDir dir;
    const auto blocked = dir.Write("file-not-folder", "x");
    LocalAnalytics service(blocked, LocalAnalytics::DefaultMaxBytes, [] { return int64_t(0); });
    service.Initialize();
    service.AddDesignEvent("a", 1.0f);
    service.AddDesignEvent("b", 2.0f);
    EXPECT_FALSE(std::filesystem::exists(service.File()));
}

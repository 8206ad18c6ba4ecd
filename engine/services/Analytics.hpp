#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The analytics service, as the game uses it: a build string, one custom dimension, an
// initialisation, and design events with or without a value. A phone's analytics SDK plugs in
// here; LocalAnalytics is the desktop's and the tests'.
namespace analytics {

class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual void ConfigureBuild(const std::string& build) = 0;
    virtual void Initialize() = 0;
    virtual void SetCustomDimension01(const std::string& dimension) = 0;
    // Events before Initialize are dropped, as the SDKs do.
    virtual void AddDesignEvent(const std::string& eventName, std::optional<float> value) = 0;
};

// Appends one JSON line per design event to a file in the data folder, never sending anything
// anywhere: {"build", "dimension01", "event", "value" (absent without one), "time" (UTC
// milliseconds)}. When the file would pass its size limit it becomes "<name>.1" (replacing an
// older one) and a new file starts, so the folder holds at most twice the limit.
class LocalAnalytics final : public AnalyticsService {
public:
    using MillisClock = std::function<int64_t()>;
    static constexpr const char* FileName = "analytics.jsonl";
    static constexpr uintmax_t DefaultMaxBytes = 1 << 20;

    explicit LocalAnalytics(std::filesystem::path folder, uintmax_t maxBytes = DefaultMaxBytes,
                            MillisClock clock = {});
    void ConfigureBuild(const std::string& build) override { _build = build; }
    void Initialize() override { _initialized = true; }
    void SetCustomDimension01(const std::string& dimension) override { _dimension = dimension; }
    void AddDesignEvent(const std::string& eventName, std::optional<float> value) override;

    std::filesystem::path File() const { return _folder / FileName; }
    std::filesystem::path RotatedFile() const { return _folder / (std::string(FileName) + ".1"); }

private:
    std::filesystem::path _folder;
    uintmax_t _maxBytes;
    MillisClock _clock;
    std::string _build;
    std::string _dimension;
    bool _initialized = false;
    bool _failureLogged = false;
};

}  // namespace analytics

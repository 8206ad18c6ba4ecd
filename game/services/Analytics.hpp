#pragma once
#include <memory>
#include <string>

namespace analytics {
class AnalyticsService;
}

// Start-up information and design events for the analytics service. The service is the local
// one (JSON lines in the data folder, engine/services/Analytics.hpp) unless a program or a test
// gives another.
class Analytics {
public:
    // The build for all platforms is the application's version; the first custom dimension is
    // "google".
    static void Init();
    static void DesignEvent(const std::string& eventName);
    static void DesignEvent(const std::string& eventName, float eventValue);

    // The service Init starts; null goes back to the local one in the data folder.
    static void UseService(std::shared_ptr<analytics::AnalyticsService> service);

private:
    static inline std::shared_ptr<analytics::AnalyticsService> _given;
    static inline std::shared_ptr<analytics::AnalyticsService> _service;
};

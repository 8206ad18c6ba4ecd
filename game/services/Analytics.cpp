/*
 * Passes design events to one analytics service, which Init chooses, configures and starts; events
 * sent before that are dropped without a message.
 */
#include "game/services/Analytics.hpp"

#include "engine/core/Platform.hpp"
#include "engine/services/Analytics.hpp"

void Analytics::UseService(std::shared_ptr<analytics::AnalyticsService> service) {
    _given = std::move(service);
    // Stops use of the running service at once, so events are lost until Init is called again.
    _service = nullptr;
}

void Analytics::Init() {
    _service = _given ? _given : std::make_shared<analytics::LocalAnalytics>(Platform::PersistentDataPath());
    _service->ConfigureBuild(Platform::Version());
    _service->Initialize();
    _service->SetCustomDimension01("google");
}

void Analytics::DesignEvent(const std::string& eventName) {
    if (_service) _service->AddDesignEvent(eventName, std::nullopt);
}

void Analytics::DesignEvent(const std::string& eventName, float eventValue) {
    if (_service) _service->AddDesignEvent(eventName, eventValue);
}

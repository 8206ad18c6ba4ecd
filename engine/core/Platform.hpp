#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Preferences.hpp"
#include "engine/math/Math.hpp"

// The facts and services of the device the game runs on. Each has a desktop and a headless
// form; the application is given one set at start.
class IResources {
public:
    virtual ~IResources() = default;
    // A built-in text resource by name ("GameConfig", "Localization").
    virtual std::optional<std::string> LoadText(const std::string& name) const = 0;
};

class IDevice {
public:
    virtual ~IDevice() = default;
    // Stable for this installation (its data folder) across restarts; two installations on one
    // machine are two devices.
    virtual std::string UniqueIdentifier() const = 0;
};

class INetworkReachability {
public:
    virtual ~INetworkReachability() = default;
    virtual bool IsReachable() const = 0;
};

class IScreen {
public:
    virtual ~IScreen() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // In pixels, origin at the bottom left.
    virtual Rect SafeArea() const = 0;
    // -1 never sleeps, -2 follows the system setting.
    virtual int SleepTimeout() const = 0;
    virtual void SetSleepTimeout(int timeout) = 0;
    // Pixels per inch; 160 is the density at which a pixel is a density-independent point.
    virtual float Dpi() const { return 160; }
};

class IShell {
public:
    virtual ~IShell() = default;
    // Opens an address in the system's browser or store.
    virtual void OpenURL(const std::string& url) = 0;
};

struct PlatformServices {
    std::filesystem::path dataFolder;
    std::string version = RACER_VERSION;
    std::unique_ptr<IPreferences> preferences;
    std::unique_ptr<IResources> resources;
    std::unique_ptr<IDevice> device;
    std::unique_ptr<INetworkReachability> reachability;
    std::unique_ptr<IScreen> screen;
    std::unique_ptr<IShell> shell;

    // The user's data folder ($XDG_DATA_HOME or ~/.local/share) with the application's name.
    static std::filesystem::path DefaultDataFolder();
    // Preferences in the data folder, resources from the assets folder, the installation's
    // device id (kept in the data folder), real reachability and xdg-open.
    static PlatformServices Desktop(const std::filesystem::path& dataFolder);
    // The same store, resources and device id (or the one given), a settable reachability and
    // screen, and an address opener that only records.
    static PlatformServices Headless(const std::filesystem::path& dataFolder, std::string deviceId = "");
    // The file in the data folder that keeps the installation's device id (owner-only).
    static constexpr const char* DeviceIdFileName = "device-id";
};

// Built-in resources from assets/resources/NAME.json or NAME.txt.
class AssetResources final : public IResources {
public:
    std::optional<std::string> LoadText(const std::string& name) const override;
};

class SettableReachability final : public INetworkReachability {
public:
    bool IsReachable() const override { return reachable; }
    bool reachable = true;
};

class VirtualScreen final : public IScreen {
public:
    int Width() const override { return width; }
    int Height() const override { return height; }
    Rect SafeArea() const override {
        return safeArea.width > 0 ? safeArea : Rect{0, 0, float(width), float(height)};
    }
    int SleepTimeout() const override { return sleepTimeout; }
    void SetSleepTimeout(int timeout) override { sleepTimeout = timeout; }
    float Dpi() const override { return dpi; }
    int width = 540, height = 960;
    Rect safeArea;
    int sleepTimeout = -2;
    float dpi = 160;
};

class RecordingShell final : public IShell {
public:
    void OpenURL(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class FixedDevice final : public IDevice {
public:
    explicit FixedDevice(std::string id) : _id(std::move(id)) {}
    std::string UniqueIdentifier() const override { return _id; }

private:
    std::string _id;
};

// The running application's platform, for the game's code.
class Platform {
public:
    static IPreferences& Preferences();
    static const std::filesystem::path& PersistentDataPath();
    static std::optional<std::string> LoadResource(const std::string& name);
    static const std::string& Version();
    static std::string DeviceUniqueIdentifier();
    static bool IsNetworkReachable();
    static IScreen& Screen();
    static void OpenURL(const std::string& url);
    static void Quit();
    static PlatformServices& Services();
};

// A new device id: 32 lower-case hexadecimal digits of random bytes.
std::string NewDeviceIdentifier();
// The device id kept in the file, or a new one written there first (readable by the owner
// only) when the file is missing or holds no device id.
std::string ReadOrCreateDeviceIdentifier(const std::filesystem::path& file);

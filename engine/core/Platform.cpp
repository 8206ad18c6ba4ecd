#include "engine/core/Platform.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/core/Application.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Template.hpp"

extern char** environ;

namespace {
class DerivedDevice final : public IDevice {
public:
    std::string UniqueIdentifier() const override { return DeriveDeviceIdentifier(); }
};

class InterfaceReachability final : public INetworkReachability {
public:
    // Reachable while any interface other than loopback is up with an address.
    bool IsReachable() const override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return true;
        bool up = false;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) up = true;
        }
        freeifaddrs(list);
        return up;
    }
};

class DesktopShell final : public IShell {
public:
    void OpenURL(const std::string& url) override {
        // Only web and store addresses, and never through a shell.
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0 && url.rfind("market://", 0) != 0) {
            Log::Warning("open address: refused an address that is not a web or store address");
            return;
        }
        pid_t pid = 0;
        std::string program = "xdg-open";
        char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
            Log::Warning("open address: xdg-open is not available");
        }
    }
};

std::string ReadFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}
}  // namespace

std::string DeriveDeviceIdentifier() {
    std::string machine = ReadFirstLine("/etc/machine-id");
    if (machine.empty()) machine = ReadFirstLine("/var/lib/dbus/machine-id");
    std::string material = "racer-device:" + machine + ":" + std::to_string(getuid());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned i = 0; i < 16 && i < length; ++i) {
        id += hex[digest[i] >> 4];
        id += hex[digest[i] & 15];
    }
    return id;
}

std::filesystem::path PlatformServices::DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "racer";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "racer";
    return std::filesystem::temp_directory_path() / "racer";
}

std::optional<std::string> AssetResources::LoadText(const std::string& name) const {
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    if (auto text = Assets::ReadText("resources/" + name + ".json")) return text;
    return Assets::ReadText("resources/" + name + ".txt");
}

PlatformServices PlatformServices::Desktop(const std::filesystem::path& dataFolder) {
    PlatformServices s;
    s.dataFolder = dataFolder;
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    s.preferences = std::make_unique<FilePreferences>(dataFolder / "preferences.json");
    s.resources = std::make_unique<AssetResources>();
    s.device = std::make_unique<DerivedDevice>();
    s.reachability = std::make_unique<InterfaceReachability>();
    s.screen = std::make_unique<VirtualScreen>();
    s.shell = std::make_unique<DesktopShell>();
    return s;
}

PlatformServices PlatformServices::Headless(const std::filesystem::path& dataFolder, std::string deviceId) {
    PlatformServices s;
    s.dataFolder = dataFolder;
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    s.preferences = std::make_unique<FilePreferences>(dataFolder / "preferences.json");
    s.resources = std::make_unique<AssetResources>();
    if (deviceId.empty()) {
        s.device = std::make_unique<DerivedDevice>();
    } else {
        s.device = std::make_unique<FixedDevice>(std::move(deviceId));
    }
    s.reachability = std::make_unique<SettableReachability>();
    s.screen = std::make_unique<VirtualScreen>();
    s.shell = std::make_unique<RecordingShell>();
    return s;
}

PlatformServices& Platform::Services() { return Application::Current().Services(); }
IPreferences& Platform::Preferences() { return *Services().preferences; }
const std::filesystem::path& Platform::PersistentDataPath() { return Services().dataFolder; }
std::optional<std::string> Platform::LoadResource(const std::string& name) { return Services().resources->LoadText(name); }
const std::string& Platform::Version() { return Services().version; }
std::string Platform::DeviceUniqueIdentifier() { return Services().device->UniqueIdentifier(); }
bool Platform::IsNetworkReachable() { return Services().reachability->IsReachable(); }
IScreen& Platform::Screen() { return *Services().screen; }
void Platform::OpenURL(const std::string& url) { Services().shell->OpenURL(url); }
void Platform::Quit() { Application::Current().Quit(); }

/*
 * Supplies the desktop forms of the device services and puts together the two sets the application
 * can be started with. Desktop and Headless fill every service pointer, and the Platform functions
 * then forward to the set held by the current Application, so they can be used only while there is
 * one. The device id is the one piece with lasting state: it is read or created on first request,
 * cached in memory and kept in a file of the data folder.
 */
#include "engine/core/Platform.hpp"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/Files.hpp"
#include "base/Log.hpp"
#include "base/Random.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Template.hpp"

extern char** environ;

namespace {
// An installation's device id: made once from random bytes and kept in the data folder, so
// every data folder on a machine is a device of its own and keeps its id across restarts.
class InstallationDevice final : public IDevice {
public:
    explicit InstallationDevice(std::filesystem::path file) : _file(std::move(file)) {}
    std::string UniqueIdentifier() const override {
        // The file is consulted only once per run. The cached id also keeps answers the same when
        // the new id could not be written, where a second read would make another one.
        if (_id.empty()) _id = ReadOrCreateDeviceIdentifier(_file);
        return _id;
    }

private:
    std::filesystem::path _file;
    mutable std::string _id;
};

class InterfaceReachability final : public INetworkReachability {
public:
    // Reachable while any interface other than loopback is up with an address.
    bool IsReachable() const override {
        ifaddrs* list = nullptr;
        // If the interfaces cannot be listed, the answer is reachable, so a failed query is not
        // taken for being offline.
        if (getifaddrs(&list) != 0) return true;
        bool up = false;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface may be listed without an address, so the pointer is tested first. One
            // match is enough; this says nothing about whether a server answers.
            if (i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) up = true;
        }
        freeifaddrs(list);
        return up;
    }
};

class DesktopShell final : public IShell {
public:
    // The address must begin with one of the three prefixes exactly, in lower case: rfind with
    // position 0 matches only at the start. The program gets it as a single argument, so no
    // character in it is interpreted by a shell.
    void OpenURL(const std::string& url) override {
        // Only web and store addresses, and never through a shell.
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0 && url.rfind("market://", 0) != 0) {
            Log::Warning("open address: refused an address that is not a web or store address");
            return;
        }
        pid_t pid = 0;
        std::string program = "xdg-open";
        char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
        // The program is looked up in PATH and inherits this process's environment. The call
        // returns an error number, with 0 for success.
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
            Log::Warning("open address: xdg-open is not available");
        }
    }
};

// Accepts exactly what NewDeviceIdentifier produces. Upper-case digits, surrounding spaces or a
// trailing carriage return make a stored id invalid, and a new one then replaces it.
bool IsDeviceIdentifier(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

std::string NewDeviceIdentifier() {
    std::optional<std::string> bytes = Random::SecureBytes(16);
    if (!bytes) throw std::runtime_error("device id: the system has no random bytes to give");
    static const char* hex = "0123456789abcdef";
    std::string id;
    // Each byte gives two digits, high half first, so 0xA7 becomes "a7" and 16 bytes become 32
    // digits. The unsigned type matters: a negative char would index outside the digit table.
    for (unsigned char b : *bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

std::string ReadOrCreateDeviceIdentifier(const std::filesystem::path& file) {
    {
        // Only the first line counts. The inner block closes the file before it is written again
        // below.
        std::ifstream in(file);
        std::string stored;
        std::getline(in, stored);
        if (IsDeviceIdentifier(stored)) return stored;
        // A missing or empty file fails to give a line and leaves the text empty, which is the
        // normal first run and gets no warning. Anything else that was read but is not an id is
        // reported before it is replaced.
        if (in || !stored.empty())
            Log::Warning("device id: {} does not hold a device id; making a new one",
                         file.filename().string());
    }
    std::string id = NewDeviceIdentifier();
    // Unsaved, the id still serves this run; the game keeps the id it used in its preferences.
    if (!WriteFileAtomic(file, id + "\n", {.ownerOnly = true, .createFolders = true}))
        Log::Warning("device id: cannot write {}", file.string());
    return id;
}

std::filesystem::path PlatformServices::DefaultDataFolder() { return UserDataFolder("racer"); }

std::optional<std::string> AssetResources::LoadText(const std::string& name) const {
    // Any ".." in the name is turned down, even inside a word as in "a..b", so a name cannot climb
    // out of the resources folder.
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    // The .json file wins when both exist; .txt is tried only when it gives nothing.
    if (auto text = Assets::ReadText("resources/" + name + ".json")) return text;
    return Assets::ReadText("resources/" + name + ".txt");
}

PlatformServices PlatformServices::Desktop(const std::filesystem::path& dataFolder) {
    PlatformServices s;
    s.dataFolder = dataFolder;
    std::error_code ec;
    // The error code form does not throw, so a folder that cannot be created does not stop the
    // start here. It runs before the preferences are given their path inside that folder.
    std::filesystem::create_directories(dataFolder, ec);
    s.preferences = std::make_unique<FilePreferences>(dataFolder / "preferences.json");
    s.resources = std::make_unique<AssetResources>();
    // Only the path is handed over; the id file is not touched until the id is first asked for.
    s.device = std::make_unique<InstallationDevice>(dataFolder / DeviceIdFileName);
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
    // An empty id means none was given, so the run shares the data folder's stored id with the
    // desktop form. A given id is used as it is, without a format check or a file.
    if (deviceId.empty()) {
        s.device = std::make_unique<InstallationDevice>(dataFolder / DeviceIdFileName);
    } else {
        s.device = std::make_unique<FixedDevice>(std::move(deviceId));
    }
    s.reachability = std::make_unique<SettableReachability>();
    s.screen = std::make_unique<VirtualScreen>();
    s.shell = std::make_unique<RecordingShell>();
    return s;
}

// The references returned below point into this set, so they must not be kept beyond the
// application that owns it.
PlatformServices& Platform::Services() { return Application::Current().Services(); }
IPreferences& Platform::Preferences() { return *Services().preferences; }
const std::filesystem::path& Platform::PersistentDataPath() { return Services().dataFolder; }
std::optional<std::string> Platform::LoadResource(const std::string& name) {
    return Services().resources->LoadText(name);
}
const std::string& Platform::Version() { return Services().version; }
std::string Platform::DeviceUniqueIdentifier() { return Services().device->UniqueIdentifier(); }
// Asked afresh on each call, so the desktop form lists the interfaces every time.
bool Platform::IsNetworkReachable() { return Services().reachability->IsReachable(); }
IScreen& Platform::Screen() { return *Services().screen; }
void Platform::OpenURL(const std::string& url) { Services().shell->OpenURL(url); }
void Platform::Quit() { Application::Current().Quit(); }

#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// How WriteFileAtomic leaves the file it writes.
struct AtomicWriteOptions {
    // Readable and writable by its owner only, for secrets: session tokens, the device id,
    // the server's keys. Otherwise the file gets the usual rights (the umask's).
    bool ownerOnly = false;
    // Makes the folders above the file first, for a file in a data folder that may not exist yet.
    bool createFolders = false;
};

// Writes the whole text to a temporary file beside the file, flushes it to the disk and renames
// it over the old one, so a reader sees the old or the new text and never half of one. Gives
// false when any step fails, with the temporary removed, the old file as it was and the reason
// in *reason ("cannot write /data/keys.json.tmp: No space left on device").
bool WriteFileAtomic(const std::filesystem::path& file, std::string_view text,
                     AtomicWriteOptions options = {}, std::string* reason = nullptr);

// The whole file as it is on the disk; none when it cannot be opened or read, with the reason
// in *reason.
std::optional<std::string> ReadFile(const std::filesystem::path& file, std::string* reason = nullptr);

// The folder where a program keeps its data for this user: $XDG_DATA_HOME/<name>, else
// ~/.local/share/<name>, else <name> in the system's temporary folder.
std::filesystem::path UserDataFolder(std::string_view name);

#pragma once
#include <filesystem>
#include <string>

// Writes the whole text beside the file and renames it over the old one, so a reader sees the
// old or the new text and never half of one. The file is readable and writable by its owner
// only: what the game keeps in its data folder (session tokens, the device id) is private.
// Gives false (and leaves the old file) when any step fails.
bool WritePrivateFile(const std::filesystem::path& file, const std::string& text);

#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <variant>

// The device's preference store: typed values by key, with defaults for missing keys.
class IPreferences {
public:
    virtual ~IPreferences() = default;
    virtual int GetInt(const std::string& key, int defaultValue = 0) const = 0;
    virtual float GetFloat(const std::string& key, float defaultValue = 0) const = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue = "") const = 0;
    virtual void SetInt(const std::string& key, int value) = 0;
    virtual void SetFloat(const std::string& key, float value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    // Writes pending changes; the application calls it at the end of every frame that changed one.
    virtual void Save() = 0;
};

// Values in memory; the base of the file store and enough for tests that need no restart.
class MemoryPreferences : public IPreferences {
public:
    int GetInt(const std::string& key, int defaultValue = 0) const override;
    float GetFloat(const std::string& key, float defaultValue = 0) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const override;
    void SetInt(const std::string& key, int value) override;
    void SetFloat(const std::string& key, float value) override;
    void SetString(const std::string& key, const std::string& value) override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    void Save() override {}

protected:
    using Value = std::variant<int, float, std::string>;
    std::map<std::string, Value> _values;
    bool _dirty = false;
};

// Values kept in a JSON file, replaced atomically on save; a corrupt file is logged and read
// as empty.
class FilePreferences final : public MemoryPreferences {
public:
    explicit FilePreferences(std::filesystem::path file);
    ~FilePreferences() override;
    void Save() override;
    const std::filesystem::path& File() const { return _file; }

private:
    std::filesystem::path _file;
};

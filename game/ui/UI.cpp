/*
 * Loads the texts of one language and manages the forms below this object. The texts come from the
 * cache file when the stored preference names the running application version, and otherwise from
 * the built-in resource, which then overwrites the cache. Init has to run before forms or texts
 * can be found, and it loads the texts first because the forms ask for them while being set up.
 * Later form operations walk the same list and pass over references that have become empty.
 */
#include "game/ui/UI.hpp"

#include <filesystem>

#include "base/Files.hpp"
#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/json/Reader.hpp"
#include "protocol/Localization.hpp"

namespace {
std::filesystem::path CachePath() { return Platform::PersistentDataPath() / UI::LocalizationFile; }

std::optional<std::string> ReadCache() { return ReadFile(CachePath()); }

// Writes beside the file and renames over it, so a crash mid-write never leaves half a cache.
bool WriteCache(const std::string& text) {
    return WriteFileAtomic(CachePath(), text, {.createFolders = true});
}

// Null stands for text that does not parse; for the cached copy this sends LoadLocalization on to
// the built-in resource.
std::shared_ptr<Localization> Parse(const std::string& text, const char* source) {
    auto result = json::Read<Localization>(text);
    if (!result) {
        Log::Warning("Localization: {} does not parse: {}", source, result.Error());
        return nullptr;
    }
    return *result;
}
}  // namespace

void UI::Awake() { Instance = this; }

void UI::OnDestroy() {
    // Another UI may have registered itself since; its registration must survive the end of this
    // one.
    if (Instance.Get() == this) Instance = nullptr;
}

void UI::Init(const std::string& language) {
    LoadLocalization(language);
    _forms.clear();
    for (Form* form : GetGameObject().GetComponentsInChildren<Form>(true)) _forms.emplace_back(form);
    // Init comes before UpdateStrings for each form, because UpdateStrings writes to labels that
    // Init looks up.
    for (auto& form : _forms) {
        form->Init();
        form->UpdateStrings();
    }
}

void UI::LoadLocalization(const std::string& language) {
    IPreferences& preferences = Platform::Preferences();
    std::shared_ptr<Localization> localization;
    // The downloaded copy counts only for the application version that wrote the cache, so an
    // update of the application brings its own built-in texts back.
    if (preferences.GetString(LocalizationPreference, "") == Platform::Version()) {
        if (auto text = ReadCache()) localization = Parse(*text, LocalizationFile);
    }
    // Reached with null after a version mismatch, an unreadable cache or one that does not parse;
    // all three are repaired by the same rewrite.
    if (!localization) {
        std::optional<std::string> builtIn = Platform::LoadResource(LocalizationResource);
        if (!builtIn) {
            Log::Error("Localization: the built-in resource is missing");
        } else {
            localization = Parse(*builtIn, "the built-in resource");
            // The version is recorded only once the file is written. Recording it after a failed
            // write would let a later load accept a cache left by another application version.
            if (WriteCache(*builtIn))
                preferences.SetString(LocalizationPreference, Platform::Version());
            else
                Log::Warning("Localization: could not write {}", LocalizationFile);
        }
    }

    _language = language;
    _localizationVersion = localization ? localization->Version : 0;
    _texts.clear();
    if (localization && localization->Content) {
        // A language the file lacks leaves _texts empty, so GetText returns empty strings, while
        // the version number is still that of the loaded file.
        auto entry = localization->Content->find(language);
        if (entry != localization->Content->end()) _texts = entry->second;
    }
}

void UI::ChangeLanguage(const std::string& language) {
    LoadLocalization(language);
    for (auto& form : _forms)
        if (form) form->UpdateStrings();
}

void UI::SaveLocalization(const std::string& json) {
    // Only the file changes. The texts in memory stay until the next LoadLocalization, which reads
    // the new copy if the recorded version still matches the application's.
    if (!WriteCache(json)) Log::Warning("Localization: could not write {}", LocalizationFile);
}

std::string UI::GetText(const std::string& key) const {
    auto it = _texts.find(key);
    return it == _texts.end() ? std::string() : it->second;
}

Form* UI::FindForm(FormId id) const {
    for (auto& form : _forms)
        if (form && form->GetId() == id) return form.Get();
    return nullptr;
}

void UI::OpenForm(FormId id) {
    Form* form = FindForm(id);
    if (form && !form->IsOpen()) form->Open();
}

void UI::CloseForm(FormId id) {
    Form* form = FindForm(id);
    if (form && form->IsOpen()) form->Close();
}

bool UI::IsFormOpen(FormId id) const {
    Form* form = FindForm(id);
    return form && form->IsOpen();
}

int UI::GetOpenFormCount() const {
    int count = 0;
    for (auto& form : _forms)
        if (form && form->IsOpen()) ++count;
    return count;
}

void UI::CloseAllForms(FormId exclude) {
    for (auto& form : _forms)
        if (form && form->GetId() != exclude && form->IsOpen()) form->Close();
}

const std::string& UI::GetObstacleIcon(int obstacleId) const {
    // The table's keys are strings, so id 7 is looked up as "7". The returned reference points
    // into the table or to _missingIcon and lives no longer than they do.
    std::string key = std::to_string(obstacleId);
    for (const SpriteItem& item : _obstacleIcons)
        if (item.key == key) return item.sprite;
    return _missingIcon;
}

const std::string& UI::GetShopIcon(const std::string& iconId) const {
    for (const SpriteItem& item : _shopIcons)
        if (item.key == iconId) return item.sprite;
    return _missingIcon;
}

#pragma once
#include <boost/describe/class.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "game/ui/Form.hpp"
#include "game/ui/FormId.hpp"

// The form manager: every screen and popup is a Form below this object, opened and closed by
// id; any number may be open at once and there is no stack. It also holds the texts of the
// current language and the obstacle and shop icon tables.
class UI final : public Behaviour {
public:
    // An icon by key; the sprite is a name from the sprite registry.
    struct SpriteItem {
        std::string key;
        std::string sprite;
    };

    static inline Ref<UI> Instance;

    // Loads the localization for the language, collects the forms in tree order and
    // initialises each. Once, from the start-up.
    void Init(const std::string& language);

    void OpenForm(FormId id);
    void CloseForm(FormId id);
    bool IsFormOpen(FormId id) const;
    int GetOpenFormCount() const;
    // Closes every open form but the excluded one; FormId::None closes them all.
    void CloseAllForms(FormId exclude);
    // The first form with the id, as T; null when there is none or it is not a T.
    template <class T>
    T* GetForm(FormId id) const {
        return dynamic_cast<T*>(FindForm(id));
    }
    Form* FindForm(FormId id) const;
    const std::vector<Ref<Form>>& Forms() const { return _forms; }

    // The text of the key in the current language, or the empty string.
    std::string GetText(const std::string& key) const;
    // Reloads the localization for the language and refreshes every form's texts.
    void ChangeLanguage(const std::string& language);
    // Replaces the cached localization file with the text (a newer copy from the server).
    void SaveLocalization(const std::string& json);

    // The sprite names of the icons, or the missing icon's for a key no item has.
    const std::string& GetObstacleIcon(int obstacleId) const;
    const std::string& GetShopIcon(const std::string& iconId) const;

    int LocalizationVersion() const { return _localizationVersion; }
    const std::string& Language() const { return _language; }

    // The cached copy in the persistent data folder and the built-in resource.
    static constexpr const char* LocalizationFile = "Localization.json";
    static constexpr const char* LocalizationResource = "Localization";
    // The application version for which the cached copy was last rewritten from the built-in one.
    static constexpr const char* LocalizationPreference = "localization";

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void LoadLocalization(const std::string& language);

    int _localizationVersion = 0;
    std::string _language;
    std::map<std::string, std::string> _texts;
    std::vector<Ref<Form>> _forms;
    std::string _missingIcon;
    std::vector<SpriteItem> _obstacleIcons;
    std::vector<SpriteItem> _shopIcons;

    BOOST_DESCRIBE_CLASS(UI, (), (), (), (_missingIcon, _obstacleIcons, _shopIcons))
};
BOOST_DESCRIBE_STRUCT(UI::SpriteItem, (), (key, sprite))

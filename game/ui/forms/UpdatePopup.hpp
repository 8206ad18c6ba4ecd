#pragma once
#include <boost/describe/class.hpp>
#include <string>

#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Button;
class Label;

// Asks the player to download a newer version from the store, with a "later" choice unless
// the update is forced.
class UpdatePopup final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;
    // Forced: only the OK button, so the popup cannot be dismissed.
    void Prepare(bool force);
    void OnLater();
    // Opens the game's store page; the popup stays open.
    void OnDownload();

private:
    Ref<Label> _dialogText;
    Ref<Button> _noButton;
    Ref<Label> _noText;
    Ref<Button> _yesButton;
    Ref<Label> _yesText;
    Ref<Button> _okButton;
    Ref<Label> _okText;
    // The game's page in the store; set with the popup's template.
    std::string _storeUrl;

    BOOST_DESCRIBE_CLASS(UpdatePopup, (), (), (), (_storeUrl))
};

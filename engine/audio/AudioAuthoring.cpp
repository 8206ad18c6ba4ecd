/*
 * Binds an authored clip name to a loaded clip, where null clears the field and an AssetError is
 * reported through the context.
 */
#include "engine/audio/AudioAuthoring.hpp"

void BindValue(AudioClipAsset& out, const boost::json::value& v, BindContext& c) {
    if (v.is_null()) {
        out.reset();
        return;
    }
    try {
        out = AudioClip::Load(BindString(v, c));
    } catch (const AssetError& e) {
        c.Fail(std::string("the clip it names failed: ") + e.what());
    }
}

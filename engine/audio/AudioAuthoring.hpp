#pragma once
// Authored audio fields: a clip is written as the name of its recipe ("audio/ingame").
// Include this only in the .cpp of a component that registers itself.
#include "engine/audio/AudioClip.hpp"
#include "engine/core/Authoring.hpp"

void BindValue(AudioClipAsset& out, const boost::json::value& v, BindContext& c);

/*
 * Sets the default server key from the build's RACER_SERVER_KEY macro.
 */
#include "server/nakama/NakamaSettings.hpp"

const char* const NakamaSettings::DefaultServerKey = RACER_SERVER_KEY;

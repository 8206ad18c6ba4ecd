#pragma once
// Reading and writing the game's wire JSON; see Reader.hpp and Writer.hpp.
#include "engine/json/Reader.hpp"
#include "engine/json/Writer.hpp"

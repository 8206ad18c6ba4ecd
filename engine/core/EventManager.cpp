/*
 * Holds the one event registry that the header's templates share, built on first use.
 */
#include "engine/core/EventManager.hpp"

std::map<std::string, EventManager::Entry>& EventManager::Registry() {
    static std::map<std::string, Entry> registry;
    return registry;
}

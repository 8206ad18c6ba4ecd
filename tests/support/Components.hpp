#pragma once
// A test program registers the component types its templates name before its first test, as the
// game's main does at start: one source of the program lists its libraries' registrations,
//   RACER_TEST_COMPONENTS(RegisterUiComponents, RegisterRenderComponents);
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/core/Authoring.hpp"

class ComponentEnvironment : public ::testing::Environment {
public:
    using Registration = void (*)(ComponentRegistry&);
    ComponentEnvironment(std::initializer_list<Registration> registrations) : _registrations(registrations) {}
    void SetUp() override {
        for (Registration registration : _registrations) registration(ComponentRegistry::Global());
    }

private:
    std::vector<Registration> _registrations;
};

#define RACER_TEST_COMPONENTS(...)                                              \
    static ::testing::Environment* const racerTestComponents [[maybe_unused]] = \
        ::testing::AddGlobalTestEnvironment(new ComponentEnvironment{__VA_ARGS__})

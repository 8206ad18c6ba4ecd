#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A three-part client version, Major.Minor.Patch, as the update policy compares them.
class Version {
public:
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Patch = 0;

    // Sets the parts from "Major.Minor.Patch"; each piece is a decimal 32-bit integer with an
    // optional sign and surrounding white space. The parts are zeroed first, and the ones
    // parsed before a failing piece keep their values ("1.x.3" fails and leaves 1.0.0).
    bool Parse(std::string_view text);
    // Strictly older than the other; false when there is no other.
    bool Less(const Version* other) const;
    bool Less(const Version& other) const { return Less(&other); }
    // All three parts equal; false when there is no other.
    bool Equal(const Version* other) const;
    bool Equal(const Version& other) const { return Equal(&other); }
    int64_t ConvertToLong() const;
    std::string ToString() const;
};

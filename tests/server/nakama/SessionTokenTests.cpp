/*
 * Checks the signing and reading of login tokens and the Base64 code they rest on, with no server
 * running. Signing must reproduce two fixed tokens character for character, and verifying must
 * accept one of them up to its last valid second and refuse every altered variant. Time is passed
 * in as plain seconds, so the results do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include "server/nakama/Crypto.hpp"
#include "server/nakama/SessionToken.hpp"

namespace {
// The reference's test vectors, made with the stock default keys.
constexpr const char* kSessionVector =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJ0aWQiOiI5YTFjMWY3ZS0zYjZlLTRjMmEtOWQ1NS0wZjZhOGYwZjJiMTEiLCJ1aWQiOiI0YzJh"
    "ZTU5Mi1iMmE3LTQ0NWUtOThlYy02OTc2OTQ0NzhiMWMiLCJ1c24iOiJyYWNlcjQyIiwidnJzIjp7InBsYXRmb3JtIjoiYW5kcm9pZCJ9"
    "LCJleHAi"
    "OjE3NjAwMDAwNjAsImlhdCI6MTc2MDAwMDAwMH0.5NK1x2Cshfvvw6qcDSZI9zMDoi0NUwRW7yYAbWUR7Lg";
// Made from the same claims as the session token except for the expiry, and signed with the
// refresh key.
constexpr const char* kRefreshVector =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJ0aWQiOiI5YTFjMWY3ZS0zYjZlLTRjMmEtOWQ1NS0wZjZhOGYwZjJiMTEiLCJ1aWQiOiI0YzJh"
    "ZTU5Mi1iMmE3LTQ0NWUtOThlYy02OTc2OTQ0NzhiMWMiLCJ1c24iOiJyYWNlcjQyIiwidnJzIjp7InBsYXRmb3JtIjoiYW5kcm9pZCJ9"
    "LCJleHAi"
    "OjE3NjAwMDM2MDAsImlhdCI6MTc2MDAwMDAwMH0.VqD_z9-2VLlgcPmxyFaD9KDW0d6qHzFxGPwnAW52UsE";

// The issue time is fixed and the caller picks the expiry: 1760000060 gives a life of 60 seconds,
// 1760003600 one of an hour.
TokenClaims VectorClaims(int64_t exp) {
    TokenClaims c;
    c.tokenId = "9a1c1f7e-3b6e-4c2a-9d55-0f6a8f0f2b11";
    c.userId = "4c2ae592-b2a7-445e-98ec-697694478b1c";
    c.username = "racer42";
    c.vars = {{"platform", "android"}};
    c.expiresAt = exp;
    c.issuedAt = 1760000000;
    return c;
}
}  // namespace

TEST(SessionToken, SignsExactlyAsNakamaDoes) {
    // The signature covers the encoded text, so a change in the order or spacing of the JSON
    // members would already break this comparison.
    EXPECT_EQ(session_token::Sign(VectorClaims(1760000060), "defaultencryptionkey"), kSessionVector);
    EXPECT_EQ(session_token::Sign(VectorClaims(1760003600), "defaultrefreshencryptionkey"), kRefreshVector);
}

TEST(SessionToken, VerifiesOnlyItsOwnUnexpiredTokens) {
    // One second before the expiry of 1760000060, the last moment at which the token is accepted.
    auto claims = session_token::Verify(kSessionVector, "defaultencryptionkey", 1760000059);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->userId, "4c2ae592-b2a7-445e-98ec-697694478b1c");
    EXPECT_EQ(claims->username, "racer42");
    EXPECT_EQ(claims->vars.at("platform"), "android");
    EXPECT_EQ(claims->issuedAt, 1760000000);

    std::string token = kSessionVector;
    std::string header = token.substr(0, token.find('.'));
    std::string rest = token.substr(token.find('.'));
    std::string noneHeader = crypto::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})");
    std::string flipped = token;
    // The last character of unpadded Base64 may hold unused bits, so changing it could leave the
    // bytes as they were. The fifth from the end carries data, and swapping to A or B always
    // changes it.
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string token;
        const char* key;
        int64_t now;
    };
    // Apart from the expiry case, the clock stands at the issue time, so a refusal comes from the
    // key or the altered text and not from age.
    for (const Case& c :
         {Case{"expired at exp", token, "defaultencryptionkey", 1760000060},
          Case{"another key", token, "otherkey", 1760000000},
          Case{"refresh key on a session token", token, "defaultrefreshencryptionkey", 1760000000},
          Case{"tampered signature", flipped, "defaultencryptionkey", 1760000000},
          Case{"alg none", noneHeader + rest, "defaultencryptionkey", 1760000000},
          Case{"two parts", token.substr(0, token.rfind('.')), "defaultencryptionkey", 1760000000},
          Case{"garbage", "not.a.token", "defaultencryptionkey", 1760000000},
          Case{"empty", "", "defaultencryptionkey", 1760000000}}) {
        EXPECT_FALSE(session_token::Verify(c.token, c.key, c.now)) << c.what;
    }
}

TEST(Base64, ReadsBothAlphabetsWithOrWithoutPadding) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // Padding may be absent but not incomplete: six characters need two signs, so "AQID/w=" fails
    // where "AQID/w" passes. A lone "A" holds six bits, less than one byte. Empty text is valid
    // and gives an empty string, not a failure.
    for (const Case& c : {Case{"AQID/w==", std::string("\x01\x02\x03\xff", 4)},
                          Case{"AQID_w", std::string("\x01\x02\x03\xff", 4)},
                          Case{"AQID/w", std::string("\x01\x02\x03\xff", 4)}, Case{"", std::string()},
                          Case{"eyJ4IjoxfQ==", std::string(R"({"x":1})")}, Case{"AQID/w=", std::nullopt},
                          Case{"A", std::nullopt}, Case{"AQ!D", std::nullopt}}) {
        EXPECT_EQ(crypto::Base64Decode(c.text), c.bytes) << c.text;
    }
    // Encoding has one form, the standard alphabet with padding: four bytes become eight
    // characters.
    EXPECT_EQ(crypto::Base64Encode(std::string("\x01\x02\x03\xff", 4)), "AQID/w==");
}

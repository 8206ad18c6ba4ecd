#pragma once
#include <string>
#include <string_view>
#include <vector>

class Database;

// The schema's history: each step runs once, in order, inside its own transaction, and the
// database remembers the last one applied (PRAGMA user_version).
class Migrations {
public:
    struct Step {
        int version;
        std::string_view sql;
    };
    // Every step of the server's schema.
    static const std::vector<Step>& Schema();
    // Applies the steps newer than the database; false with a reason when the database is
    // newer than this server or a step fails.
    static bool Apply(Database& database, const std::vector<Step>& steps, std::string& error);
    static int CurrentVersion(Database& database);
};

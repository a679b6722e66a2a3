#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>
#include <vector>

class JMDatabaseConnection;

// One numbered schema step; `version` becomes the database's user_version once it ran.
struct JMMigration {
    int64_t version;
    std::string sql;
};

// Brings a database to the newest of `migrations` (ascending versions), each step in its own
// transaction. A database newer than the newest step is refused and left untouched.
class JMMigrator final {
public:
    JMMigrator(std::string databaseName, std::vector<JMMigration> migrations);

    [[nodiscard]] int64_t currentVersion() const;
    [[nodiscard]] bool migrate(JMDatabaseConnection& connection, BSErrorRef* error) const;

private:
    std::string _databaseName;
    std::vector<JMMigration> _migrations;
};

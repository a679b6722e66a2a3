#pragma once

#include "QSBenchStatement.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The bare baseline of activity summaries from the cache: SQLite alone, each statement prepared
// once, reading what the store reads to answer from it (the cache's state, the newest object row
// that tells whether it is current, the cached days) into plain rows. The state's property list
// is read, not decoded: the anchor it holds is checked against the one read before timing.
class QSBareActivitySummaries {
public:
    struct Row {
        int64_t index;
        double move;
        double moveGoal;
        double exercise;
        double exerciseGoal;
        double stand;
        double standGoal;
    };

    explicit QSBareActivitySummaries(const std::string& directory)
        : _state(directory, "SELECT value FROM protected_key_value WHERE domain = ?1 AND key = ?2;")
        , _anchor(directory, "SELECT coalesce(max(data_id), 0) FROM objects;")
        , _rows(directory,
              "SELECT cache_index, active_energy_burned, active_energy_burned_goal, exercise_time, exercise_time_goal,"
              " stand_hours, stand_hours_goal FROM activity_caches WHERE cache_index BETWEEN ?1 AND ?2"
              " ORDER BY cache_index;")
    {
        _cachedAnchor = readAnchor();
    }

    const std::vector<Row>& run(int64_t from, int64_t to)
    {
        _summaries.clear();
        sqlite3_stmt* state = _state.statement();
        sqlite3_bind_text(state, 1, "activity_caches", -1, SQLITE_STATIC);
        sqlite3_bind_text(state, 2, "state", -1, SQLITE_STATIC);
        if (sqlite3_step(state) != SQLITE_ROW || !sqlite3_column_blob(state, 0) || readAnchor() != _cachedAnchor) {
            std::abort(); // the store left no current cache: the pair would not compare like with like
        }
        _state.reset();
        sqlite3_stmt* rows = _rows.statement();
        sqlite3_bind_int64(rows, 1, from);
        sqlite3_bind_int64(rows, 2, to);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            _summaries.push_back({sqlite3_column_int64(rows, 0), sqlite3_column_double(rows, 1),
                sqlite3_column_double(rows, 2), sqlite3_column_double(rows, 3), sqlite3_column_double(rows, 4),
                sqlite3_column_double(rows, 5), sqlite3_column_double(rows, 6)});
        }
        _rows.reset();
        return _summaries;
    }

private:
    int64_t readAnchor()
    {
        sqlite3_stmt* anchor = _anchor.statement();
        const int64_t value = sqlite3_step(anchor) == SQLITE_ROW ? sqlite3_column_int64(anchor, 0) : -1;
        _anchor.reset();
        return value;
    }

    QSBenchStatement _state;
    QSBenchStatement _anchor;
    QSBenchStatement _rows;
    int64_t _cachedAnchor = -1;
    std::vector<Row> _summaries;
};

#pragma once

#include "BSError.h"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class JMDatabaseConnection;
class JMStatement;

// An INSERT with many rows to a statement, on one connection during one write. Statements hold
// 256, 128, ..., 2 or 1 rows: n rows go in as full statements and then one per binary digit of
// the rest, so a few statements serve any count, kept compiled in the connection's cache from
// one write to the next. Each statement opens its B-trees and a statement journal once, so the
// bigger the statement the less of that per row; past 256 rows that gain is small and the
// compiled statements keep growing.
class QSMultiRowInsert final {
public:
    static constexpr size_t maximumRows = 256;
    static constexpr size_t statementSizes = std::countr_zero(maximumRows) + 1;

    // The rows the next statement takes of `remaining` waiting ones.
    [[nodiscard]] static size_t rowsOfNextStatement(size_t remaining);

    // The statement's text for each size, made once per process.
    class Texts final {
    public:
        // `head` runs up to VALUES, `row` is one row of placeholders, `tail` follows the rows
        // (an upsert's clause, or nothing).
        Texts(std::string_view head, std::string_view row, std::string_view tail = {});
        [[nodiscard]] const std::string& textForRows(size_t rows) const;

    private:
        std::array<std::string, statementSizes> _texts;
    };

    QSMultiRowInsert(JMDatabaseConnection& connection, const Texts& texts);

    // The statement for `rows` rows (256 or a power of two below), taken from the connection on
    // first use and held until this goes; nullptr and *error when it does not compile.
    [[nodiscard]] JMStatement* statementForRows(size_t rows, BSErrorRef* error);

private:
    JMDatabaseConnection& _connection;
    const Texts& _texts;
    std::array<std::shared_ptr<JMStatement>, statementSizes> _statements;
};

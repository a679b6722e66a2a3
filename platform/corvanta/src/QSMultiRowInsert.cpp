/*
 * Prepares the texts of INSERT statements for each power of two up to 256 rows and picks the right
 * one for a given count. Callers ask rowsOfNextStatement how many rows to send next, then
 * statementForRows for the statement of that size.
 */
#include "QSMultiRowInsert.h"

#include "JMDatabaseConnection.h"

#include <bit>
#include <stdexcept>

namespace {

// 256 rows at index 0, 128 at 1, ..., 1 at 8.
size_t QSMultiRowIndex(size_t rows)
{
    if (rows == 0 || rows > QSMultiRowInsert::maximumRows || !std::has_single_bit(rows)) {
        throw std::invalid_argument("a multi-row statement takes 256 rows or a power of two below");
    }
    // For 64 rows this is 8 - 6 = 2.
    return static_cast<size_t>(std::countr_zero(QSMultiRowInsert::maximumRows) - std::countr_zero(rows));
}

} // namespace

size_t QSMultiRowInsert::rowsOfNextStatement(size_t remaining)
{
    // 300 rows go as 256, 32, 8 and 4; with none remaining the result is 0.
    return remaining >= maximumRows ? maximumRows : std::bit_floor(remaining);
}

QSMultiRowInsert::Texts::Texts(std::string_view head, std::string_view row, std::string_view tail)
{
    for (size_t rows = maximumRows; rows > 0; rows /= 2) {
        std::string& text = _texts[QSMultiRowIndex(rows)];
        text.reserve(head.size() + rows * (row.size() + 1) + tail.size() + 1);
        text = head;
        for (size_t i = 0; i < rows; ++i) {
            if (i > 0) {
                text += ',';
            }
            text += row;
        }
        text += tail;
        text += ';';
    }
}

const std::string& QSMultiRowInsert::Texts::textForRows(size_t rows) const { return _texts[QSMultiRowIndex(rows)]; }

QSMultiRowInsert::QSMultiRowInsert(JMDatabaseConnection& connection, const Texts& texts)
    : _connection(connection)
    , _texts(texts)
{
}

JMStatement* QSMultiRowInsert::statementForRows(size_t rows, BSErrorRef* error)
{
    auto& statement = _statements[QSMultiRowIndex(rows)];
    // A failed compile leaves the slot empty, so the next call tries again.
    if (!statement) {
        statement = _connection.cachedStatement(_texts.textForRows(rows), error);
    }
    return statement.get();
}

/*
 * Streams stored documents to a handler in batches, so that large document bodies need not all be
 * in memory together. One read collects the matching IDs in order; further reads load a slice of
 * them, drop what the app may not read and optionally strip the document body. Each slice is
 * handed over with the done flag false, and a last call with no documents carries the done flag
 * and the error, if there was one.
 */
#include "QSDocumentQuery.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSSampleQuery.h"
#include "QSStoreBackend.h"
#include "_QSAuthorizationChecks.h"

#include <stdexcept>

QSDocumentQuery::QSDocumentQuery(QSSampleTypeRef documentType, QSPredicateRef predicate, uint64_t limit,
    std::vector<QSSortDescriptor> sortDescriptors, bool includeDocumentData, ResultsHandler resultsHandler)
    : QSQuery(std::move(documentType), std::move(predicate))
    , _limit(limit)
    , _sortDescriptors(std::move(sortDescriptors))
    , _includeDocumentData(includeDocumentData)
    , _resultsHandler(std::move(resultsHandler))
{
    // Checked on objectType() because documentType has been moved away. The order clause is also
    // built once below and discarded, so that an exception from it reaches the code creating the
    // query.
    if (!objectType() || objectType()->kind() != QSObjectTypeKindDocument) {
        throw std::invalid_argument("QSDocumentQuery needs a document type");
    }
    (void)QSOrderBySQL(_sortDescriptors);
}

void QSDocumentQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    auto self = std::static_pointer_cast<QSDocumentQuery>(shared_from_this());
    const auto type = sampleType();
    const std::string orderBy = QSOrderBySQL(_sortDescriptors);
    // First the IDs in order (small), then each batch read whole.
    std::vector<int64_t> ids;
    BSErrorRef error;
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
            std::string sql
                = "SELECT s.data_id FROM samples s JOIN objects o ON o.data_id = s.data_id WHERE s.data_type = ? AND ("
                + fragment.sql + ") ORDER BY " + orderBy;
            // A limit of 0 means no limit. It counts IDs before the per-object permission check,
            // so an app can receive fewer documents than the limit.
            if (_limit > 0) {
                sql += " LIMIT " + std::to_string(_limit);
            }
            auto statement = connection.prepare(sql + ";", readError);
            if (!statement) {
                return false;
            }
            statement->bindInt64(1, type->code());
            // Placeholder 1 is the type code, so the predicate's values start at 2.
            QSBindSQL(*statement, fragment.bindings, 2);
            while (statement->step(readError)) {
                ids.push_back(statement->columnInt64(0));
            }
            // step returns false both at the end of the rows and on failure; only the error tells
            // them apart.
            return !*readError;
        },
        &error);
    // An error from the ID read skips the loop altogether, and a stop takes effect between
    // batches. With 5 IDs and a batch size of 2, the slices would be 0 to 2, 2 to 4 and 4 to 5.
    for (size_t first = 0; !error && first < ids.size() && !_isStopped(); first += batchSize) {
        const size_t end = std::min(ids.size(), first + batchSize);
        std::vector<std::shared_ptr<QSCDADocumentSample>> batch;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                QSStoreBackend::SampleSelection selection;
                selection.where = "s.data_id IN (";
                for (size_t i = first; i < end; ++i) {
                    selection.where += i == first ? "?" : ", ?";
                    selection.bindings.emplace_back(ids[i]);
                }
                selection.where += ")";
                // An IN list does not fix the order of the rows, so each batch has to be sorted
                // again by the same clause.
                selection.orderBy = orderBy;
                auto loaded = backend->loadSamples(connection, selection, readError);
                if (!loaded) {
                    return false;
                }
                for (auto& sample : *loaded) {
                    auto document = std::dynamic_pointer_cast<QSCDADocumentSample>(sample);
                    if (!document) {
                        continue;
                    }
                    // Documents without read permission are skipped silently. The error must be
                    // looked at before the status, since a failed lookup also yields 0.
                    if (_application) {
                        auto status
                            = QSObjectAuthorizationStatus(connection, document->UUID(), *_application, readError);
                        if (*readError) {
                            return false;
                        }
                        if (!QSAuthorizationStatusAllowsReading(status)) {
                            continue;
                        }
                    }
                    if (!_includeDocumentData && document->document()) {
                        auto fields = *document->document();
                        fields.documentData.clear();
                        // The body is cleared in a copy of the fields, and a new sample is built
                        // from it. The setters below carry over the identity and origin that the
                        // constructor does not take; without them the copy would not stand for the
                        // stored document.
                        auto stripped = std::make_shared<QSCDADocumentSample>(
                            std::move(fields), document->startDate(), document->endDate(), document->metadata());
                        stripped->_setUUID(document->UUID());
                        stripped->_setSource(document->source());
                        stripped->_setDataID(document->dataID());
                        stripped->_setDevice(document->device());
                        stripped->_setCreationDate(document->_creationDate());
                        document = stripped;
                    }
                    batch.push_back(std::move(document));
                }
                return true;
            },
            &error);
        if (error) {
            break;
        }
        _deliver([&] {
            if (_resultsHandler) {
                _resultsHandler(self, batch, false, nullptr);
            }
        });
    }
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, {}, true, error);
        }
    });
}

void QSDocumentQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSDocumentQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, {}, true, error);
        }
    });
}

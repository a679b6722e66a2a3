/*
 * A sample that holds an optional clinical document beside the dates and metadata of its base
 * class.
 */
#include "QSCDADocumentSample.h"

#include "QSUUIDSupport.h"

QSCDADocumentSample::QSCDADocumentSample(
    std::optional<Document> document, BSDate startDate, BSDate endDate, BSValue metadata)
    : QSSample(QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA), startDate, endDate, std::nullopt,
        std::move(metadata))
    , _document(std::move(document))
{
}

// Takes the fields as given; CDADocumentSampleWithData does its checks before calling this.
std::shared_ptr<QSCDADocumentSample> QSCDADocumentSample::_documentSampleWithDocument(
    Document document, BSDate startDate, BSDate endDate, BSValue metadata)
{
    return std::make_shared<QSCDADocumentSample>(std::move(document), startDate, endDate, std::move(metadata));
}

// Without a document the title is left out together with its leading space.
std::string QSCDADocumentSample::description() const
{
    return "<QSCDADocumentSample " + QSUUIDString(UUID()) + (_document ? " " + _document->title : std::string()) + ">";
}

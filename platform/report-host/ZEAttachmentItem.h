#pragma once

#include "ZEAttachment.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// One file for the report. The host copies it, gzip-compressed unless the extension says
// otherwise, under its display name (the file's own name when none is set).
class ZEAttachmentItem final : public ZEAttachment {
public:
    [[nodiscard]] static std::shared_ptr<ZEAttachmentItem> attachmentWithPathURL(std::filesystem::path pathURL);

    explicit ZEAttachmentItem(std::filesystem::path pathURL)
        : _pathURL(std::move(pathURL))
    {
    }

    [[nodiscard]] const std::filesystem::path& pathURL() const { return _pathURL; }
    [[nodiscard]] bool shouldCompress() const { return _shouldCompress; }
    void setShouldCompress(bool shouldCompress) { _shouldCompress = shouldCompress; }
    [[nodiscard]] const std::optional<std::string>& displayName() const { return _displayName; }
    void setDisplayName(std::string displayName) { _displayName = std::move(displayName); }

private:
    std::filesystem::path _pathURL;
    bool _shouldCompress = true;
    std::optional<std::string> _displayName;
};

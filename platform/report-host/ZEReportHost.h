#pragma once

#include "BSValue.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ZEOutputDirectory;

struct ZEReportHostOptions {
    std::filesystem::path extensionPath;
    std::filesystem::path outputDirectory;
    // The whole run, start to exit; an extension still running then is killed.
    double timeoutSeconds = 120.0;
    // The copy stage after the extension ended: its own time, and the bytes it may read.
    double copyTimeoutSeconds = 120.0;
    std::uintmax_t copyByteLimit = std::uintmax_t(4) << 30;
    // Handed to the extension's attachmentsForParameters.
    BSValue parameters = BSValue::dictionary();
};

// One file the host put into the output directory.
struct ZEReportHostFile {
    std::string groupName; // empty for a single item
    std::filesystem::path source;
    std::filesystem::path destination;
    bool compressed = false;
    std::uintmax_t size = 0; // of the destination
};

struct ZEReportHostResult {
    // True when the extension delivered its attachments and exited normally.
    bool succeeded = false;
    // Why not: a crash, a time-out, an exit status, a protocol fault.
    std::string failureReason;
    std::string loggingConsent;
    std::vector<ZEReportHostFile> files;
    // Attachments that could not be copied (the others still are).
    std::vector<std::string> warnings;
    // Why the copy stage stopped before the end (a limit), else empty.
    std::string copyFailure;
};

// Runs one extension to the end: starts it as a child process connected by a socket, sends
// the parameters, takes its logging consent and attachments, copies every attachment into
// the output directory (gzip-compressed where an item asks for it, one folder per group)
// and reaps the child, killing it when it outlives the time limit.
class ZEReportHost final {
public:
    explicit ZEReportHost(ZEReportHostOptions options)
        : _options(std::move(options))
    {
    }

    [[nodiscard]] ZEReportHostResult run();

private:
    void _copyAttachments(const BSValue& attachments, ZEOutputDirectory& output, ZEReportHostResult& result);

    ZEReportHostOptions _options;
};

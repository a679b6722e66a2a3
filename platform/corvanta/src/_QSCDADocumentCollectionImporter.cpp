/*
 * Hands the XML documents of a file, either a plain document or a zip archive, to a block one at a
 * time. The first four bytes decide which of the two it is. For an archive, entry count, names and
 * total size are checked before the first document is handed out, and the entries are then read in
 * archive order. Content is not validated here: an oversized document is passed on one byte over
 * the limit so that validation can refuse it.
 */
#include "_QSCDADocumentCollectionImporter.h"

#include "BSFileManager.h"
#include "QSCDADocumentSample.h"
#include "QSError.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The archive is opened only for reading, so discarding is enough and nothing needs writing back.
struct QSZipDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct QSZipFileDeleter {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

BSErrorRef refused(const std::string& reason)
{
    return qs_error(QSErrorCodeInvalidArgument, "the file cannot be imported: " + reason);
}

// Skips directories, hidden files and the __MACOSX folder, then compares the last four characters
// without regard to case: "a/Report.XML" is accepted, "a/.xml" is not, since its base name starts
// with a dot.
bool isDocumentEntry(std::string_view name)
{
    if (name.empty() || name.back() == '/' || name.starts_with("__MACOSX/")) {
        return false;
    }
    const auto slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (base.starts_with(".") || base.size() < 4) {
        return false;
    }
    std::string extension(base.substr(base.size() - 4));
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".xml";
}

} // namespace

BSErrorRef _QSCDADocumentCollectionImporter::enumerateDocumentsUsingBlock(
    const std::function<void(const BSData& data, bool& stop)>& block)
{
    // Cleared on each call and set when an encrypted document is skipped. Skipping is not an
    // error, so the call can return null with this flag set.
    _passwordProtected = false;
    // Only a regular file: a FIFO or a device would block the import (and every later one) or
    // never end. Non-blocking, so that opening a FIFO does not wait for a writer.
    const int descriptor = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        return qs_error(QSErrorCodeNotFound, "the file " + _path + " cannot be read: " + std::strerror(errno));
    }
    struct stat info { };
    // Refuses a large file before reading it. A negative size is raised to 0 first, since the
    // unsigned cast would turn it into a huge number. If fstat fails, the reads below decide.
    if (::fstat(descriptor, &info) == 0
        && static_cast<uint64_t>(std::max<off_t>(info.st_size, 0)) > _limits.maximumFileSize) {
        ::close(descriptor);
        return refused("it is larger than " + std::to_string(_limits.maximumFileSize) + " bytes");
    }
    const BSFileManager& manager = BSFileManager::defaultManager();
    BSErrorRef readError;
    auto bytes = manager.leadingBytesOfRegularFile(descriptor, _path, 4, &readError);
    // Matches "PK" with 3, 4, the start of a first entry, and with 5, 6, the end record that opens
    // an archive without entries. A file under four bytes counts as a plain document.
    const bool isZip = bytes && bytes->size() == 4 && (*bytes)[0] == 'P' && (*bytes)[1] == 'K'
        && ((*bytes)[2] == 3 || (*bytes)[2] == 5) && ((*bytes)[3] == 4 || (*bytes)[3] == 6);
    if (bytes) {
        // An archive is read whole (within the file limit); a plain document only as far as the
        // document limit lets through, so a larger one comes cut short and validation refuses it.
        bytes = isZip ? manager.contentsOfRegularFile(descriptor, _path, _limits.maximumFileSize, &readError)
                      : manager.leadingBytesOfRegularFile(descriptor, _path, QSCDADocumentMaximumSize + 1, &readError);
    }
    ::close(descriptor);
    if (!bytes) {
        // Still needed after the size check above, because the file can grow between that check
        // and the read.
        if (readError->code() == EFBIG) {
            return refused("it is larger than " + std::to_string(_limits.maximumFileSize) + " bytes");
        }
        if (readError->code() == EINVAL) {
            return refused("it is not a regular file");
        }
        return qs_error(QSErrorCodeNotFound, "the file " + _path + " cannot be read", readError);
    }
    if (!isZip) {
        const BSData data(bytes->begin(), bytes->end());
        bool stop = false;
        block(data, stop);
        return nullptr;
    }

    zip_error_t sourceError;
    zip_error_init(&sourceError);
    // The 0 tells libzip neither to copy nor to free the buffer. bytes must therefore outlive the
    // archive, which holds because it is declared earlier and so destroyed later.
    zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &sourceError);
    zip_error_fini(&sourceError);
    if (!source) {
        return refused("the archive cannot be opened");
    }
    zip_error_t openError;
    zip_error_init(&openError);
    std::unique_ptr<zip_t, QSZipDeleter> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        // The archive owns the source only once opening has succeeded, so on failure it is freed
        // here. The message is copied before zip_error_fini, which releases its text.
        zip_source_free(source);
        const std::string message = zip_error_strerror(&openError);
        zip_error_fini(&openError);
        return refused("the archive is damaged (" + message + ")");
    }
    zip_error_fini(&openError);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<size_t>(count) > _limits.maximumEntryCount) {
        return refused("the archive has more than " + std::to_string(_limits.maximumEntryCount) + " entries");
    }
    // Check every entry against the limits before handing anything out.
    std::vector<zip_uint64_t> documents;
    size_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0
            || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
            return refused("an entry of the archive is damaged");
        }
        if (!isDocumentEntry(stat.name)) {
            continue;
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            _passwordProtected = true;
            continue;
        }
        // Capping each size at the limit plus one keeps a huge stated size from overflowing the
        // sum. With a limit of 100, entries of 60 and 50 make 110 and are refused; the total is
        // tested after each addition, so it cannot pass 201.
        total += static_cast<size_t>(std::min<zip_uint64_t>(stat.size, _limits.maximumTotalUncompressedSize + 1));
        if (total > _limits.maximumTotalUncompressedSize) {
            return refused(
                "its documents hold more than " + std::to_string(_limits.maximumTotalUncompressedSize) + " bytes");
        }
        documents.push_back(static_cast<zip_uint64_t>(index));
    }
    for (zip_uint64_t index : documents) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        (void)zip_stat_index(archive.get(), index, 0, &stat);
        // A document over the document limit is handed out cut short: validation refuses it.
        const size_t wanted = static_cast<size_t>(std::min<zip_uint64_t>(stat.size, QSCDADocumentMaximumSize + 1));
        std::unique_ptr<zip_file_t, QSZipFileDeleter> entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry) {
            return refused(std::string("the entry ") + stat.name + " cannot be read");
        }
        BSData data(wanted);
        size_t read = 0;
        while (read < wanted) {
            // One call may return fewer bytes than asked for, hence the loop. A 0 means the entry
            // ended early, and the resize below then drops the unused tail.
            const zip_int64_t got = zip_fread(entry.get(), data.data() + read, wanted - read);
            if (got < 0) {
                // Documents before this entry have already gone to the block, so a caller that
                // gets an error here may hold part of the collection.
                return refused(std::string("the entry ") + stat.name + " is damaged");
            }
            if (got == 0) {
                break;
            }
            read += static_cast<size_t>(got);
        }
        data.resize(read);
        bool stop = false;
        block(data, stop);
        if (stop) {
            break;
        }
    }
    return nullptr;
}

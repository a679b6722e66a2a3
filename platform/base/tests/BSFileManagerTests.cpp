/*
 * Exercises the file manager on real files inside a temporary folder: standard directories,
 * creation, listing, removal, atomic writes and bounded reads. Failures come back as an empty or
 * false result plus an error passed by pointer, and the tests check its code against errno values.
 * The folder and the environment variables are scoped objects, so a test leaves neither files nor
 * settings behind. FIFOs, links and changed permissions produce cases that ordinary files cannot.
 */
#include "BSFileManager.h"

#include "BSError.h"
#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(BSFileManager, ApplicationDirectoriesFollowXDG)
{
    // The folder is declared before the variables that point into it, so they are restored before
    // it is deleted.
    BSTestTemporaryDirectory directory;
    BSTestScopedEnvironment data("XDG_DATA_HOME", (directory / "data").string());
    BSTestScopedEnvironment tmp("TMPDIR", directory.path().string());
    const BSFileManager& manager = BSFileManager::defaultManager();
    EXPECT_EQ(
        manager.applicationDataDirectory("com.zovida.health"), directory / "data" / "zovida" / "com.zovida.health");
    EXPECT_EQ(manager.documentsDirectory("com.zovida.health"),
        directory / "data" / "zovida" / "com.zovida.health" / "Documents");

    const auto temporary = manager.temporaryDirectory("com.zovida.health");
    ASSERT_TRUE(temporary);
    // Two levels lie between TMPDIR and the result, a folder for the user and one below it.
    EXPECT_EQ(temporary->parent_path().parent_path(), directory.path());
    EXPECT_EQ(manager.attributesOfItem(*temporary)->permissions, 0700u);

    // The identifier becomes a path component, so an empty name, a parent reference, a slash or a
    // space is refused before a path is built.
    for (const char* bad : {"", "..", "a/b", "../x", "com zovida"}) {
        EXPECT_THROW((void)manager.applicationDataDirectory(bad), std::invalid_argument) << bad;
    }

    // This second scope saves the value set by the first, and the two unwind in reverse order. A
    // relative XDG path does not count, so the data home must still come out absolute.
    BSTestScopedEnvironment relative("XDG_DATA_HOME", "relative/path");
    EXPECT_TRUE(BSFileManager::dataHomeDirectory().is_absolute());
}

TEST(BSFileManager, TemporaryDirectoryRefusesALinkedParent)
{
    BSTestTemporaryDirectory directory;
    BSTestScopedEnvironment tmp("TMPDIR", directory.path().string());
    const fs::path elsewhere = directory / "elsewhere";
    fs::create_directory(elsewhere);
    // The link takes the per-user name in the temporary folder before the manager can create it,
    // and points to a folder of the test's choosing.
    fs::create_directory_symlink(elsewhere, directory / ("zovida-" + std::to_string(getuid())));
    const auto temporary = BSFileManager::defaultManager().temporaryDirectory("app");
    ASSERT_TRUE(temporary);
    // The call still succeeds, but with a directory whose path does not lead into the link's
    // target.
    EXPECT_FALSE(temporary->string().starts_with(elsewhere.string()));
}

TEST(BSFileManager, CreatesDirectoriesWithIntermediatesAndPermissions)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    const fs::path deep = directory / "a" / "b" / "c";
    BSErrorRef error;
    // Without intermediates only the last component may be created, and its parent "a/b" is
    // missing, hence ENOENT.
    EXPECT_FALSE(manager.createDirectory(deep, false, 0755, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_TRUE(manager.createDirectory(deep, true, 0700, &error));
    EXPECT_TRUE(manager.isDirectory(deep));
    // The requested mode also applies to the intermediate folders, not just the deepest one.
    EXPECT_EQ(manager.attributesOfItem(directory / "a")->permissions, 0700u);
    EXPECT_EQ(manager.attributesOfItem(deep)->permissions, 0700u);
    // With intermediates allowed, a directory that already exists counts as success.
    EXPECT_TRUE(manager.createDirectory(deep, true, 0700));

    ASSERT_TRUE(manager.writeAtomically(directory / "file", "x"));
    // A regular file in the middle of the path cannot be stepped through, which is ENOTDIR and not
    // ENOENT.
    EXPECT_FALSE(manager.createDirectory(directory / "file" / "sub", true, 0755, &error));
    EXPECT_EQ(error->code(), ENOTDIR);
}

TEST(BSFileManager, ListsWithoutHiddenFilesAndRemoves)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    // The names are written out of order so that the listing below shows it is sorted.
    for (const char* name : {"b.txt", ".hidden", "a.txt"}) {
        ASSERT_TRUE(manager.writeAtomically(directory / name, "data"));
    }
    ASSERT_TRUE(manager.createDirectory(directory / "sub" / "deeper", true));
    // The hidden file is left out, and "deeper" does not appear because only the first level is
    // listed.
    EXPECT_EQ(manager.contentsOfDirectory(directory.path()), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));

    bool isDirectory = false;
    EXPECT_TRUE(manager.fileExists(directory / "sub", &isDirectory));
    EXPECT_TRUE(isDirectory);
    // The folder still holds "deeper", so removal takes the whole tree.
    EXPECT_TRUE(manager.removeItem(directory / "sub"));
    EXPECT_FALSE(manager.fileExists(directory / "sub"));
    BSErrorRef error;
    // Removing something already gone is an error, and it carries the path.
    EXPECT_FALSE(manager.removeItem(directory / "sub", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), BSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->userInfo().get(BSFilePathErrorKey), BSValue((directory / "sub").string()));
    EXPECT_FALSE(manager.contentsOfDirectory(directory / "missing", &error));
}

TEST(BSFileManager, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    const fs::path path = directory / "settings.plist";
    ASSERT_TRUE(manager.writeAtomically(path, std::string(100000, 'a'), 0600));
    // The second text is far shorter than the first, so any remains of the 100000 bytes would show
    // in the contents and in the size of 5.
    ASSERT_TRUE(manager.writeAtomically(path, "short", 0600));
    EXPECT_EQ(manager.stringContentsAtPath(path), "short");

    const auto attributes = manager.attributesOfItem(path);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->type, BSFileTypeRegular);
    EXPECT_EQ(attributes->size, 5u);
    EXPECT_EQ(attributes->permissions, 0600u);
    EXPECT_EQ(attributes->ownerAccountID, getuid());

    // Only the file itself: the temporary was renamed, not left beside it.
    std::vector<std::string> all;
    // The folder is walked directly because contentsOfDirectory leaves out hidden names and would
    // not show a dot-named temporary.
    for (const auto& entry : fs::directory_iterator(directory.path())) {
        all.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(all, std::vector<std::string>{"settings.plist"});
}

TEST(BSFileManager, FailedAtomicWriteKeepsTheOldContents)
{
    // Root can write to the folder whatever its mode, so the failure this test needs would not
    // happen.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root ignores directory permissions";
    }
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    const fs::path path = directory / "keep.txt";
    ASSERT_TRUE(manager.writeAtomically(path, "old"));
    // The file itself stays writable; taking write permission from the folder prevents a temporary
    // from being created or renamed there.
    ASSERT_EQ(::chmod(directory.path().c_str(), 0500), 0);
    BSErrorRef error;
    // The mode is put back straight after this call and before the assertion, so the folder can be
    // deleted even if the test stops there.
    EXPECT_FALSE(manager.writeAtomically(path, "new", 0644, &error));
    ::chmod(directory.path().c_str(), 0700);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EACCES);
    EXPECT_EQ(manager.stringContentsAtPath(path), "old");
    // A missing parent folder is reported and not created.
    EXPECT_FALSE(manager.writeAtomically(directory / "missing" / "x", "new", 0644, &error));
    EXPECT_EQ(error->code(), ENOENT);
}

TEST(BSFileManager, AtomicWriteOverADirectoryFailsCleanly)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    // The child makes the target a directory with contents, which a rename cannot replace with a
    // file.
    ASSERT_TRUE(manager.createDirectory(directory / "target" / "child", true));
    BSErrorRef error;
    EXPECT_FALSE(manager.writeAtomically(directory / "target", "new", 0644, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(manager.isDirectory(directory / "target" / "child"));
    EXPECT_EQ(manager.contentsOfDirectory(directory.path()), std::vector<std::string>{"target"});
    std::size_t entries = 0;
    // Counting raw entries includes hidden names, so a temporary left by the failed write would
    // make this two.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(BSFileManager, ReadingErrors)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    BSErrorRef error;
    EXPECT_FALSE(manager.contentsAtPath(directory / "none", &error));
    EXPECT_EQ(error->code(), ENOENT);
    // Opening a folder for reading can succeed on Linux, so this error belongs to the read and is
    // EISDIR.
    EXPECT_FALSE(manager.contentsAtPath(directory.path(), &error));
    EXPECT_EQ(error->code(), EISDIR);
    // The length is given because the data starts with a zero byte, and a plain string would end
    // there.
    ASSERT_TRUE(manager.writeAtomically(directory / "bin", std::string_view("\0\1\2", 3)));
    EXPECT_EQ(manager.contentsAtPath(directory / "bin"), (BSData{0, 1, 2}));
}

// Input from outside is read only from a regular file within the limit; a device, a FIFO or a
// folder is refused at once (a FIFO without a writer would block the open), and so is a larger
// file, each with an error naming the path and the reason.
TEST(BSFileManager, ReadsOnlyBoundedRegularFiles)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    ASSERT_TRUE(manager.writeAtomically(directory / "small", std::string_view("12345")));
    ASSERT_TRUE(manager.writeAtomically(directory / "large", std::string(11, 'x')));
    ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);

    auto small = manager.contentsOfRegularFile(directory / "small", 10);
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, "12345");
    const struct {
        fs::path path;
        int code;
        const char* says;
    } refused[] = {
        {directory / "large", EFBIG, "larger than 10 bytes"},
        {"/dev/zero", EINVAL, "not a regular file"},
        {directory / "fifo", EINVAL, "not a regular file"},
        {directory.path(), EINVAL, "not a regular file"},
        {directory / "missing", ENOENT, "No such file"},
    };
    for (const auto& c : refused) {
        BSErrorRef error;
        EXPECT_FALSE(manager.contentsOfRegularFile(c.path, 10, &error)) << c.path;
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->code(), c.code) << c.path;
        // The message must name the path as well as the reason, since the code alone does not say
        // which file was refused.
        EXPECT_NE(error->localizedDescription().find(c.path.string()), std::string::npos)
            << error->localizedDescription();
        EXPECT_NE(error->localizedDescription().find(c.says), std::string::npos) << error->localizedDescription();
    }
}

// The leading bytes of a longer file are cut at the limit rather than refused; what is not a
// regular file is still refused.
TEST(BSFileManager, LeadingBytesOfARegularFileStopAtTheLimit)
{
    BSTestTemporaryDirectory directory;
    const BSFileManager& manager = BSFileManager::defaultManager();
    // The content switches from a to b at byte 70000, so the last byte returned shows where the
    // read stopped.
    ASSERT_TRUE(manager.writeAtomically(directory / "long", std::string(70000, 'a') + std::string(70000, 'b')));
    ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);
    const struct {
        uint64_t limit;
        size_t size;
    } cases[] = {{0, 0}, {4, 4}, {70001, 70001}, {200000, 140000}};
    for (const auto& c : cases) {
        // A fresh descriptor per case starts at offset zero; the test opens it and closes it
        // itself.
        const int descriptor = ::open((directory / "long").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        BSErrorRef error;
        auto bytes = manager.leadingBytesOfRegularFile(descriptor, directory / "long", c.limit, &error);
        ::close(descriptor);
        ASSERT_TRUE(bytes) << c.limit;
        EXPECT_FALSE(error);
        EXPECT_EQ(bytes->size(), c.size) << c.limit;
        // An empty result has no last byte and is compared as 0. A limit of 4 ends in a, and 70001
        // ends in the first b.
        EXPECT_EQ(bytes->empty() ? 0 : bytes->back(), c.size > 70000 ? 'b' : (c.size ? 'a' : 0)) << c.limit;
    }
    // Without O_NONBLOCK this open would wait for a writer, and none ever comes.
    const int fifo = ::open((directory / "fifo").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    BSErrorRef error;
    EXPECT_FALSE(manager.leadingBytesOfRegularFile(fifo, directory / "fifo", 10, &error));
    ::close(fifo);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EINVAL);
}

/*
 * Builds plug-in folders in a temporary directory and checks that loading them fails with a
 * telling error. One test runs a table of differently broken folders; the other starts from a
 * folder that trustError accepts and adds one write permission at a time. Messages are matched by
 * a fragment, so the words around it may change.
 */
#include "SGPluginBundle.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before load
// reads it.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string info(const std::string& executable)
{
    // The name goes into the XML unescaped, so it must not contain characters such as & or <.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>SGExecutable</key><string>"
        + executable + "</string><key>SGFirstScreen</key><string>First</string></dict></plist>";
}

} // namespace

// Each broken plug-in is refused with an error that says what is wrong with it.
TEST(SGPluginBundle, ABrokenPluginIsRefusedWithAClearError)
{
    BSTestTemporaryDirectory directory("sg-plugin");
    const auto root = directory.path();
    std::filesystem::create_directories(root / "empty");
    std::filesystem::create_directories(root / "garbage");
    write(root / "garbage" / "Info.plist", "not a plist");
    std::filesystem::create_directories(root / "outside");
    // The information file itself is readable here; the leading ../ points out of the plug-in's
    // folder, and that alone is the fault.
    write(root / "outside" / "Info.plist", info("../libc.so.6"));
    std::filesystem::create_directories(root / "missing");
    // Missing.so is deliberately never created, so the failure has to come from loading and not
    // from the information file.
    write(root / "missing" / "Info.plist", info("Missing.so"));
    std::filesystem::create_directories(root / "noentry");
    write(root / "noentry" / "Info.plist", info("libm.so.6"));
    // A real library that loads but does not define SGPluginLoad, which takes this case past the
    // loading step. It relies on libm being at this x86_64 Linux path.
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", root / "noentry" / "libm.so.6");

    // Trusted whatever the umask, so that each case fails for its own fault only.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_symlink())
            std::filesystem::permissions(entry.path(),
                std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                std::filesystem::perm_options::remove);

    // The folder "nowhere" is never created, so a folder that does not exist and one without
    // Info.plist are expected to give the same message.
    const struct {
        const char* folder;
        const char* says;
    } cases[] = {
        {"nowhere", "has no information file"},
        {"empty", "has no information file"},
        {"garbage", "unreadable information file"},
        {"outside", "names no library of its own"},
        {"missing", "does not load"},
        {"noentry", "lacks its entry SGPluginLoad"},
    };
    for (const auto& c : cases) {
        BSErrorRef error;
        EXPECT_EQ(SGPluginBundle::load(root / c.folder, &error), nullptr) << c.folder;
        // An assertion that stops the test, because the next check dereferences the error.
        ASSERT_TRUE(error) << c.folder;
        EXPECT_NE(error->localizedDescription().find(c.says), std::string::npos)
            << c.folder << ": " << error->localizedDescription();
    }
}

// Code from a folder others can change is refused before anything is opened with dlopen: the
// error names the file and the reason.
TEST(SGPluginBundle, APluginOthersCanChangeIsRefused)
{
    BSTestTemporaryDirectory directory("sg-plugin");
    const auto bundle = directory.path() / "open";
    std::filesystem::create_directories(bundle);
    write(bundle / "Info.plist", info("libm.so.6"));
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", bundle / "libm.so.6");
    const auto writable = std::filesystem::perms::group_write | std::filesystem::perms::others_write;
    // The link to libm is left out on purpose: permissions follows symbolic links and would try to
    // change the system's own library.
    for (const auto& path : {directory.path(), bundle, bundle / "Info.plist"})
        std::filesystem::permissions(path, writable, std::filesystem::perm_options::remove);
    // Establishes that the folder is accepted as it stands, so each refusal below can only come
    // from the permission added in that round.
    EXPECT_EQ(SGPluginBundle::trustError(bundle), nullptr);

    for (const auto& [file, added, says] :
        {std::tuple{bundle, std::filesystem::perms::others_write, "can be changed by every user"},
            std::tuple{bundle / "Info.plist", std::filesystem::perms::group_write, "can be changed by its group"}}) {
        std::filesystem::permissions(file, added, std::filesystem::perm_options::add);
        BSErrorRef error;
        EXPECT_EQ(SGPluginBundle::load(bundle, &error), nullptr);
        ASSERT_TRUE(error);
        // The message is expected to hold the resolved path, which differs from the one built here
        // when the temporary directory lies behind a symbolic link.
        const std::string expected = std::filesystem::canonical(file).string() + " " + says;
        EXPECT_NE(error->localizedDescription().find(expected), std::string::npos) << error->localizedDescription();
        EXPECT_TRUE(SGPluginBundle::trustError(bundle));
        // Undone so that the next round has only its own fault; a folder still open to every user
        // could be reported in place of Info.plist.
        std::filesystem::permissions(file, added, std::filesystem::perm_options::remove);
    }
}

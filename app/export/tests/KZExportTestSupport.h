#pragma once

#include "BSTestSupport.h"
#include "KZExportManager.h"
#include "KZTestControllerManager.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSStoreTestSupport.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The outcome of one export, waited for with a time-out.
struct KZExportOutcome {
    bool called = false;
    int calls = 0;
    std::optional<BSURL> url;
    BSErrorRef error;
};

class KZExportWaiter final {
public:
    KZExportManager::Completion completion()
    {
        return [this](const std::optional<BSURL>& url, const BSErrorRef& error) {
            _waiter.update([&] {
                _outcome.called = true;
                ++_outcome.calls;
                _outcome.url = url;
                _outcome.error = error;
            });
        };
    }
    KZExportOutcome wait(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        KZExportOutcome outcome;
        EXPECT_TRUE(_waiter.waitUntil(
            [&] {
                outcome = _outcome;
                return outcome.called;
            },
            timeout))
            << "export did not finish";
        return outcome;
    }

private:
    BSTestWaiter _waiter;
    KZExportOutcome _outcome;
};

// Waits until an export has ended, its last writer block included.
[[nodiscard]] inline bool KZWaitUntilIdle(KZExportManager& exporter)
{
    return BSTestWaiter().waitUntil([&] { return !exporter.exportInProgress(); }, std::chrono::seconds(10));
}

// A fresh profile, a private documents directory and the export manager over them.
class KZExportTest : public ::testing::Test {
protected:
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory dataHome{"zovida-export-home"};
    BSTestScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
    std::shared_ptr<KZTestControllerManager> manager = std::make_shared<KZTestControllerManager>();
    std::shared_ptr<KZExportManager> exporter = std::make_shared<KZExportManager>(manager);

    // Runs an export and waits until it has ended (its last writer block included).
    KZExportOutcome runExport()
    {
        KZExportWaiter waiter;
        exporter->createExportFileWithCompletion(waiter.completion());
        KZExportOutcome outcome = waiter.wait();
        waitUntilIdle();
        return outcome;
    }
    void waitUntilIdle() { EXPECT_TRUE(KZWaitUntilIdle(*exporter)); }
    [[nodiscard]] bool anyExportFileLeft() const
    {
        return std::filesystem::exists(exporter->exportPath()) || std::filesystem::exists(exporter->archivePath());
    }
};

// Parses a file with libxml2 (no network, no entities); nullptr when it is not well-formed.
struct KZXMLDocument {
    explicit KZXMLDocument(const std::filesystem::path& path)
        : doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS))
    {
    }
    ~KZXMLDocument() { xmlFreeDoc(doc); }
    KZXMLDocument(const KZXMLDocument&) = delete;
    KZXMLDocument& operator=(const KZXMLDocument&) = delete;
    [[nodiscard]] xmlNodePtr root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
    xmlDocPtr doc;
};

inline std::string KZAttribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

inline bool KZHasAttribute(xmlNodePtr node, const char* name)
{
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

inline bool KZIsElement(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

// Every element of a name below (and including) node, in document order.
inline void KZCollectElements(xmlNodePtr node, const char* name, std::vector<xmlNodePtr>& found)
{
    for (; node; node = node->next) {
        if (KZIsElement(node, name)) {
            found.push_back(node);
        }
        KZCollectElements(node->children, name, found);
    }
}

inline std::vector<xmlNodePtr> KZElements(xmlNodePtr root, const char* name)
{
    std::vector<xmlNodePtr> found;
    if (root) {
        KZCollectElements(root, name, found);
    }
    return found;
}

// Runs a shell command of the test (unzip, xmllint) and answers its exit status.
inline int KZRun(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string KZQuote(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string()) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

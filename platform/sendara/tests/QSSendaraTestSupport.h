/*
 * Gives tests a temporary directory and health stores that open a profile inside it.
 */
#pragma once

#include "BSTestSupport.h"
#include "QSHealthStore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// A health store on a private profile folder.
class QSSendaraTestProfile final {
public:
    QSSendaraTestProfile()
        : _directory("sendara-test")
    {
    }
    // Each call builds a new store on the same subfolder, so stores from one object share a path.
    [[nodiscard]] std::shared_ptr<QSHealthStore> makeStore() const
    {
        return std::make_shared<QSHealthStore>((_directory.path() / "profile").string());
    }
    [[nodiscard]] const std::filesystem::path& path() const { return _directory.path(); }

private:
    BSTestTemporaryDirectory _directory;
};

using QSSendaraWaiter = BSTestWaiter;

#pragma once

// What a test that talks to the local account server sets up around the agent: trust in the
// test authority, a machine id and first-run state of its own, empty caches, sessions and
// system accounts, and the server's URL as the agent's "ServerURL".

#include "BSTestSupport.h"
#include "RBAccountManager.h"
#include "SVSystemVersion.h"
#include "VornikIDAccountServer.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDXMLServerCommunications.h"

#include <filesystem>
#include <fstream>
#include <memory>

class VornikIDServerTestEnvironment final {
public:
    VornikIDServerTestEnvironment(const std::filesystem::path& directory, const VornikIDAccountServer& server)
        : _caFile("ZOVIDA_TLS_CA_FILE", VornikIDTestAuthority::shared().caFile())
        , _machineID("ZOVIDA_MACHINE_ID_FILE", (directory / "machine-id").string())
        , _setup("ZOVIDA_SETUP_STATE_DIR", (directory / "setup").string())
    {
        std::ofstream((directory / "machine-id").string()) << "0123456789abcdef0123456789abcdef\n";
        SVSetSetupAssistantCompleted(true);
        VornikIDCachesResetForTesting(false, true);
        VornikIDSessionsResetForTesting();
        RBAccountManager::sharedInstance().accountStore().removeAllAccounts();
        __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDDBServerURLKey, BSValue(server.url()));
    }

private:
    BSTestScopedEnvironment _caFile;
    BSTestScopedEnvironment _machineID;
    BSTestScopedEnvironment _setup;
};

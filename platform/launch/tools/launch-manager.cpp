// launch-manager --job FILE [--time-scale F]: supervises one job (see LMSupervisor.h).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LMJob.h"
#include "LMSupervisor.h"

int main(int argc, char** argv)
{
    std::string jobPath;
    LMSupervisor::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc) {
            jobPath = argv[++i];
        } else if (std::strcmp(argv[i], "--time-scale") == 0 && i + 1 < argc) {
            options.timeScale = std::strtod(argv[++i], nullptr);
            if (!(options.timeScale > 0)) {
                std::fprintf(stderr, "launch-manager: --time-scale must be above 0\n");
                return 2;
            }
        } else {
            jobPath.clear();
            break;
        }
    }
    if (jobPath.empty()) {
        std::fprintf(stderr, "usage: %s --job FILE [--time-scale F]\n", argc > 0 ? argv[0] : "launch-manager");
        return 2;
    }
    BSErrorRef error;
    auto job = LMJobRead(jobPath, &error);
    if (!job) {
        std::fprintf(stderr, "launch-manager: %s: %s\n", jobPath.c_str(), error->localizedDescription().c_str());
        return 1;
    }
    LMSupervisor supervisor(std::move(*job), options);
    if (!supervisor.open(&error)) {
        std::fprintf(stderr, "launch-manager: %s\n", error->localizedDescription().c_str());
        return 1;
    }
    return supervisor.run();
}

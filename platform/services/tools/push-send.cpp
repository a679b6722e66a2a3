// push-send TOPIC [USERINFO-JSON]: delivers one push message to every connection of this user
// that enabled TOPIC, and says how many took it.
#include "QPNConnection.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: push-send TOPIC [USERINFO-JSON]\n");
        return 2;
    }
    BSValue userInfo = BSValue::dictionary();
    if (argc == 3) {
        auto parsed = BSValue::fromJSON(argv[2]);
        if (!parsed) {
            std::fprintf(stderr, "push-send: the user info is not JSON\n");
            return 2;
        }
        userInfo = *parsed;
    }
    const int delivered = QPNDeliverMessage(argv[1], userInfo);
    if (delivered < 0) {
        std::fprintf(stderr, "push-send: the push service folder %s cannot be read\n", QPNServiceDirectory().c_str());
        return 1;
    }
    std::printf("delivered to %d connection%s\n", delivered, delivered == 1 ? "" : "s");
    return delivered > 0 ? 0 : 1;
}

// Network link state on getifaddrs (see net.h for the contract).
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/net.h"

namespace tsumugi::net {

bool isNetworkAlive() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool alive = false;
  for (const ifaddrs* i = list; i && !alive; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    const int family = i->ifa_addr->sa_family;
    // IFF_RUNNING as well as IFF_UP: an interface that is up without a carrier (a cable pulled,
    // no wireless association) is no connection.
    const unsigned wanted = IFF_UP | IFF_RUNNING;
    alive = (family == AF_INET || family == AF_INET6) && (i->ifa_flags & wanted) == wanted &&
            !(i->ifa_flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return alive;
}

}  // namespace tsumugi::net

// SPDX-License-Identifier: MIT
#include "TestNetwork.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

bool isTestInterface(const std::string& name)
{
    // tests/netns-run names every interface it makes veth-...; a machine's own are named otherwise.
    return name == "lo" || name.rfind("veth-", 0) == 0;
}

bool isTestAddress(in_addr_t networkOrder)
{
    const std::uint32_t address = ntohl(networkOrder);
    return address >> 24 == 127 || address >> 16 == (10u << 8 | 77u);
}

// The interface of a default route in /proc/net/route, or an empty string.
std::string ipv4DefaultRoute()
{
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, references, use, metric, mask;
        fields >> interface >> destination >> gateway >> flags >> references >> use >> metric >> mask;
        if (destination == "00000000" && mask == "00000000")
            return interface;
    }
    return {};
}

// The interface of a default route in /proc/net/ipv6_route that is not a rejecting one (each
// namespace has one of those, on loopback), or an empty string.
std::string ipv6DefaultRoute()
{
    constexpr unsigned long rejecting = 0x0200;
    std::ifstream table("/proc/net/ipv6_route");
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, references, use, flags, interface;
    while (table >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> references >> use >> flags
           >> interface) {
        if (prefix == "00" && (std::stoul(flags, nullptr, 16) & rejecting) == 0)
            return interface;
    }
    return {};
}

// Why this is not the test network, or an empty string when it is.
std::string whyOutside()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::string("its interfaces cannot be listed: ") + std::strerror(errno);
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const std::string name = entry->ifa_name;
        if (!isTestInterface(name))
            return "the interface " + name + " is the machine's";
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in address{};
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            if (!isTestAddress(address.sin_addr.s_addr)) {
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
                return std::string("the address ") + text + " on " + name + " is the machine's";
            }
        }
    }
    if (const std::string interface = ipv4DefaultRoute(); !interface.empty())
        return "there is a default route, on " + interface;
    if (const std::string interface = ipv6DefaultRoute(); !interface.empty())
        return "there is an IPv6 default route, on " + interface;
    return {};
}

} // namespace

void TestNetwork::exitUnlessInside()
{
    const std::string reason = whyOutside();
    if (reason.empty())
        return;
    std::fprintf(stderr, "%s: not in the private test network (%s): run it through tests/netns-run\n",
                 program_invocation_short_name, reason.c_str());
    std::exit(2);
}

/*
 * Turns host text into an IPv4 address without any lookup, and sets Linux socket options through
 * setsockopt on each socket's native handle: the multicast-all flag of a UDP listener, the SYN
 * retry count of a connecting TCP socket, and no-delay and keep-alive timing on a link.
 */
#include "core/messaging/net_policy.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace comm_net {

std::optional<boost::asio::ip::address_v4> parseNumericV4(const std::string& host) {
    boost::system::error_code ec;
    // The error_code overload reports bad text instead of throwing, so a host name yields nullopt
    // and can go to a real lookup.
    auto address = boost::asio::ip::make_address_v4(host, ec);
    if (ec)
        return std::nullopt;
    return address;
}

namespace {

template <class Socket>
int setIntOption(Socket& socket, int level, int name, int value) {
    return ::setsockopt(socket.native_handle(), level, name, &value, sizeof value);
}

}  // namespace

boost::system::error_code disableMulticastAll(boost::asio::ip::udp::socket& socket) {
    // setsockopt returns -1 and sets errno on failure, which is turned into a system error_code
    // here.
    if (setIntOption(socket, IPPROTO_IP, IP_MULTICAST_ALL, 0) != 0)
        return {errno, boost::system::system_category()};
    return {};
}

void limitConnectAttempts(boost::asio::ip::tcp::socket& socket) { setIntOption(socket, IPPROTO_TCP, TCP_SYNCNT, 4); }

void applyLinkOptions(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    socket.set_option(boost::asio::socket_base::keep_alive(true), ignored);
    setIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, 5);
    setIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, 1);
    setIntOption(socket, IPPROTO_TCP, TCP_KEEPCNT, 10);
}

}  // namespace comm_net

/*
 * Holds a loopback TCP port that nothing listens on: the socket is bound to a kernel-chosen port
 * but never put in listen mode, so connections there are refused. Holding the socket keeps any
 * other process from taking that port.
 */
#include "tests/support/RefusedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ktest {

RefusedPort::RefusedPort()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname then reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
}

RefusedPort::~RefusedPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}

QByteArray RefusedPort::authority() const
{
    return "127.0.0.1:" + QByteArray::number(port_);
}

}  // namespace ktest

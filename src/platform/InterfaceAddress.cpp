/*
 * Asks the kernel over a route netlink socket for a dump of its IPv6 addresses, and picks from
 * such a list the one to publish. ReadIPv6 sends one request and walks each datagram message by
 * message; ReadAddress walks the attributes of one address message in the same way, and both copy
 * structures out through Take, which checks the length first. A read is ok only once the
 * end-of-dump message has arrived, so a failure midway gives no partial list. ChoosePublicIPv6
 * does no reading and depends only on the entries and their order.
 */
#include "platform/InterfaceAddress.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace halvorn {
namespace {

// One of these bits is enough to rule an address out. They all fit in the eight bits of ifa_flags,
// so the test also works for a message without IFA_FLAGS.
constexpr std::uint32_t kUnusable =
    IFA_F_TEMPORARY | IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_DADFAILED;

// Closes the descriptor on every way out of ReadIPv6. It cannot be copied, since two owners would
// close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

InterfaceRead Failed(std::string why) {
    InterfaceRead read;
    read.reason = std::move(why);
    return read;
}

// Reads errno as it stands, so call it before anything else can overwrite the failed call's value.
std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Structures are copied out of the buffer, which has no alignment to rely on.
template <typename T>
bool Take(std::string_view bytes, std::size_t at, T& out) {
    // The first test keeps the unsigned subtraction from wrapping: at 20 in 16 bytes, 16 - 20
    // would pass as a huge remainder.
    if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + at, sizeof(T));
    return true;
}

// One RTM_NEWADDR message body (after its header); false for a malformed one.
bool ReadAddress(std::string_view body, std::optional<InterfaceAddress>& out) {
    ifaddrmsg ifa{};
    if (!Take(body, 0, ifa)) return false;
    // True with `out` empty means a well-formed message that holds nothing to list: another
    // family, or no address in it.
    out.reset();
    if (ifa.ifa_family != AF_INET6) return true;
    InterfaceAddress entry;
    entry.interfaceIndex = ifa.ifa_index;
    entry.prefixLength = ifa.ifa_prefixlen;
    entry.scope = ifa.ifa_scope;
    entry.flags = ifa.ifa_flags;
    std::optional<IpAddress::Bytes> address, local;
    for (std::size_t at = NLMSG_ALIGN(sizeof ifa); at < body.size();) {
        rtattr attr{};
        // rta_len counts the attribute's header too. A smaller value would wrap the subtraction
        // below, and a zero would leave `at` where it is and loop forever.
        if (!Take(body, at, attr) || attr.rta_len < sizeof attr || attr.rta_len > body.size() - at) return false;
        const std::string_view data = body.substr(at + RTA_LENGTH(0), attr.rta_len - RTA_LENGTH(0));
        IpAddress::Bytes bytes{};
        ifa_cacheinfo cache{};
        std::uint32_t flags = 0;
        switch (attr.rta_type) {
            case IFA_ADDRESS:
                // Data shorter than 16 bytes is passed over without failing the message.
                if (Take(data, 0, bytes)) address = bytes;
                break;
            case IFA_LOCAL:
                if (Take(data, 0, bytes)) local = bytes;
                break;
            case IFA_FLAGS:
                if (Take(data, 0, flags)) entry.flags = flags;
                break;
            case IFA_CACHEINFO:
                if (Take(data, 0, cache)) {
                    entry.preferredLifetime = cache.ifa_prefered;
                    entry.validLifetime = cache.ifa_valid;
                }
                break;
            default:
                break;
        }
        // Attributes start on 4-byte boundaries, but rta_len leaves out the padding. After an
        // unpadded last one `at` may pass the end, which just ends the loop.
        at += RTA_ALIGN(attr.rta_len);
    }
    // On a point-to-point link IFA_ADDRESS is the far end and IFA_LOCAL ours.
    if (!local) local = address;
    if (!local) return true;
    entry.address = IpAddress::FromIPv6Bytes(*local);
    out = entry;
    return true;
}

}  // namespace

std::optional<IpAddress> ChoosePublicIPv6(const std::vector<InterfaceAddress>& addresses) {
    const InterfaceAddress* best = nullptr;
    for (const InterfaceAddress& a : addresses) {
        if (!a.address.IsGlobalIPv6() || (a.flags & kUnusable) != 0 || a.preferredLifetime == 0) continue;
        // Strictly greater, so the first of equals stays: of 600, 3600 and 3600 seconds the second
        // entry wins. kForeverLifetime is the largest 32-bit value and so beats every finite
        // lifetime.
        if (best == nullptr || a.preferredLifetime > best->preferredLifetime) best = &a;
    }
    if (best == nullptr) return std::nullopt;
    return best->address;
}

InterfaceRead InterfaceReader::ReadIPv6() {
    const Socket sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (sock.get() < 0) return Failed(Errno("netlink socket"));
    // The kernel answers at once; this only keeps a wedged socket from hanging the pass.
    const timeval timeout{2, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    constexpr std::uint32_t kSequence = 1;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = kSequence;
    request.body.ifa_family = AF_INET6;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return Failed(Errno("netlink request"));

    InterfaceRead read;
    // Larger than any one datagram of a dump (the kernel fills a page or two).
    std::string buffer(64 * 1024, '\0');
    // A dump may span several datagrams, so only a return leaves this loop: at the end message, on
    // an error, or when a receive fails, as it does when the timeout expires.
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(sock.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                       &fromLength);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Failed(Errno("netlink answer"));
        }
        if (from.nl_pid != 0) continue;  // not from the kernel
        const std::string_view datagram(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t at = 0; at < datagram.size();) {
            nlmsghdr header{};
            // The length includes the header, so a smaller one would wrap the subtraction below,
            // and one beyond the datagram would read bytes left from an earlier receive.
            if (!Take(datagram, at, header) || header.nlmsg_len < sizeof header ||
                header.nlmsg_len > datagram.size() - at)
                return Failed("netlink answer cut short");
            const std::string_view body = datagram.substr(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
            // Moved on before the `continue`s below, which would otherwise read the same message
            // again.
            at += NLMSG_ALIGN(header.nlmsg_len);
            if (header.nlmsg_seq != kSequence) continue;
            if (header.nlmsg_type == NLMSG_DONE) {
                read.ok = true;
                return read;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error{};
                if (!Take(body, 0, error)) return Failed("netlink answer cut short");
                if (error.error == 0) continue;  // an acknowledgement
                // The kernel sends errno values negated: -1 becomes 1, EPERM, which Errno then
                // puts into words.
                errno = -error.error;
                return Failed(Errno("netlink refused"));
            }
            if (header.nlmsg_type != RTM_NEWADDR) continue;
            std::optional<InterfaceAddress> entry;
            if (!ReadAddress(body, entry)) return Failed("netlink address message malformed");
            if (entry) read.addresses.push_back(*entry);
        }
    }
}

}  // namespace halvorn

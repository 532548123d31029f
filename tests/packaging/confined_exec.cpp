// confined-exec SYSCALLS FAMILIES PROGRAM [ARGS...]: runs PROGRAM under a
// system-call filter as a service manager would apply it: only the calls
// named in the file SYSCALLS (one a line) are allowed, any other fails with
// EPERM, and socket() only makes sockets of the address families in the
// comma-separated list FAMILIES (AF_UNIX, AF_INET, AF_INET6, AF_NETLINK).
// Names this architecture does not have are passed over. No new privileges
// can be gained, so the filter holds across exec.
#include <seccomp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool familyNumber(const std::string& name, int& family) {
    struct Named {
        const char* name;
        int family;
    };
    constexpr Named families[] = {
        {"AF_UNIX", AF_UNIX}, {"AF_INET", AF_INET}, {"AF_INET6", AF_INET6}, {"AF_NETLINK", AF_NETLINK}};
    for (const Named& known : families) {
        if (name == known.name) {
            family = known.family;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: confined-exec SYSCALLS FAMILIES PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "confined-exec: cannot read %s\n", argv[1]);
        return 2;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) {
        std::fputs("confined-exec: no filter\n", stderr);
        return 1;
    }
    const int socketCall = seccomp_syscall_resolve_name("socket");
    int allowed = 0;
    std::string name;
    while (std::getline(list, name)) {
        const int call = seccomp_syscall_resolve_name(name.c_str());
        if (name.empty() || call == __NR_SCMP_ERROR || call == socketCall) {
            continue;
        }
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0) {
            ++allowed;
        }
    }
    std::stringstream families(argv[2]);
    std::string familyName;
    while (std::getline(families, familyName, ',')) {
        int family = 0;
        if (!familyNumber(familyName, family)) {
            std::fprintf(stderr, "confined-exec: unknown address family %s\n", familyName.c_str());
            return 2;
        }
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, socketCall, 1,
                             SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family))) != 0) {
            std::fprintf(stderr, "confined-exec: cannot allow %s\n", familyName.c_str());
            return 1;
        }
    }
    if (allowed == 0 || seccomp_load(filter) != 0) {
        std::fprintf(stderr, "confined-exec: the filter (%d calls) did not load\n", allowed);
        return 1;
    }
    seccomp_release(filter);
    execv(argv[3], argv + 3);
    std::fprintf(stderr, "confined-exec: cannot run %s: %s\n", argv[3], std::strerror(errno));
    return 127;
}

/*
 * Asks uname for the node name and replaces unwanted bytes in place, so its length is kept.
 */
#include "platform/host_name.h"

#include <sys/utsname.h>

std::string host_name() {
    utsname names{};
    if (uname(&names) != 0) return "";
    std::string name = names.nodename;
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == '"' || c == '\\') c = '?';
    }
    return name;
}

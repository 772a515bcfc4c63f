#include "platform/privilege.h"

#include <sys/auxv.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <sys/capability.h>
#else
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cstdlib>
#include <initializer_list>

namespace {

// A library to load (SDL's dynamic API, GL, EGL, Vulkan, XCB), a folder or a list of drivers,
// layers or plugins to load from, or a file SDL or Xlib would read or write for the user.
const char* const kSecureNames[] = {
    "SDL_DYNAMIC_API",     "SDL_OPENGL_LIBRARY",       "SDL_VIDEO_GL_DRIVER",
    "SDL_VIDEO_EGL_DRIVER", "SDL_VULKAN_LIBRARY",       "SDL_X11_XCB_LIBRARY",
    "SDL_GAMECONTROLLERCONFIG_FILE", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN",
    "SDL_PATH_DSP",        "AUDIODEV",                 "LIBGL_DRIVERS_PATH",
    "LIBGL_DRIVERS_DIR",   "__EGL_VENDOR_LIBRARY_DIRS", "__EGL_VENDOR_LIBRARY_FILENAMES",
    "GBM_BACKENDS_PATH",   "VK_ICD_FILENAMES",         "VK_DRIVER_FILES",
    "VK_ADD_DRIVER_FILES", "VK_LAYER_PATH",            "VK_ADD_LAYER_PATH",
    "VK_INSTANCE_LAYERS",  "LIBDECOR_PLUGIN_DIR",      "XLOCALEDIR",
    nullptr,
};

}  // namespace

void clear_secure_environment() {
    if (getauxval(AT_SECURE) == 0) return;
    for (const char* const* name = kSecureNames; *name != nullptr; ++name) unsetenv(*name);
}

#if defined(__x86_64__)
void drop_scheduling_privilege() {
    if (getuid() == 0) return;
    cap_t capabilities = cap_get_proc();
    if (capabilities == nullptr) return;
    const cap_value_t nice[] = {CAP_SYS_NICE};
    for (const cap_flag_t set : {CAP_EFFECTIVE, CAP_PERMITTED, CAP_INHERITABLE}) {
        cap_set_flag(capabilities, set, 1, nice, CAP_CLEAR);
    }
    // Giving a capability up is always allowed.
    cap_set_proc(capabilities);
    cap_free(capabilities);
}
#else
void drop_scheduling_privilege() {
    if (getuid() == 0) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, sets) != 0) return;
    auto& word = sets[CAP_TO_INDEX(CAP_SYS_NICE)];
    const auto bit = CAP_TO_MASK(CAP_SYS_NICE);
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    // Giving a capability up is always allowed; the kernel clears it from the ambient set too.
    syscall(SYS_capset, &header, sets);
}
#endif

/*
 * Opens a C library and looks up its symbols by name, counting each miss so that Complete() can
 * tell.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace halvorn {

SharedLibrary::SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::Find(const char* name) {
    void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
    if (symbol == nullptr) ++missing_;
    return symbol;
}

}  // namespace halvorn

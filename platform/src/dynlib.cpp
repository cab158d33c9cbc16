/*
 * Wraps dlopen and dlsym. Each call clears dlerror first so a failure reports its own text, with
 * "unknown error" when none is set. Libraries load with RTLD_NOW | RTLD_LOCAL.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

namespace {
std::string TakeDlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}
}  // namespace

LibHandle OpenLibrary(const std::string& fileName, std::string& error) {
  dlerror();
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error = TakeDlError();
  return handle;
}

void CloseLibrary(LibHandle handle) {
  if (handle) dlclose(handle);
}

void* FindSymbol(LibHandle handle, const char* name, std::string& error) {
  dlerror();
  void* address = dlsym(handle, name);
  if (!address) error = TakeDlError();
  return address;
}

}  // namespace platform

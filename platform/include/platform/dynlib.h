#pragma once
// Loading shared libraries and looking up their symbols, with the system's error texts.
#include <string>

namespace platform {

using LibHandle = void*;

// Opens a shared library by path (or by bare name through the default search).
// On failure returns nullptr and sets error to the system's text.
LibHandle OpenLibrary(const std::string& fileName, std::string& error);
void CloseLibrary(LibHandle handle);
// Looks up an exported symbol; on failure returns nullptr and sets error.
void* FindSymbol(LibHandle handle, const char* name, std::string& error);

}  // namespace platform

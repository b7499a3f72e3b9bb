/*
 * Loads shared libraries with dlopen after mapping Windows-style names, looking first in the
 * running executable's folder. open, symbol and close share one handle; each failure stores the
 * system error and the loader's message for errorCode and errorText.
 */
#include "platform/DynamicLibrary.h"

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace platform {

std::string executablePath()
{
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so the returned length bounds the copy; a failure
    // gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

std::string executableFolder()
{
    const std::string path = executablePath();
    if (path.empty())
        return std::string();
    const std::size_t slash = path.rfind('/');
    // An executable in the root folder gives "/" rather than an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string DynamicLibrary::platformFileName(const std::string& fileName)
{
    const std::string extension = ".dll";
    if (fileName.size() <= extension.size() || fileName.find('/') != std::string::npos)
        return fileName;
    std::string tail = fileName.substr(fileName.size() - extension.size());
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail != extension)
        return fileName;
    // Example: "Scan.DLL" gives "libScan.so".
    return "lib" + fileName.substr(0, fileName.size() - extension.size()) + ".so";
}

DynamicLibrary::~DynamicLibrary()
{
    close();
}

void DynamicLibrary::fail()
{
    errorCode_ = lastSystemError();
    const char* text = dlerror();
    errorText_ = text ? text : "";
}

bool DynamicLibrary::open(const std::string& fileName)
{
    close();
    const std::string name = platformFileName(fileName);
    std::string candidate = name;
    // Only a bare name is tried in the executable's folder, and only when a file exists there;
    // otherwise dlopen's own search applies.
    if (name.find('/') == std::string::npos) {
        const std::string folder = executableFolder();
        struct stat info;
        if (!folder.empty() && stat((folder + "/" + name).c_str(), &info) == 0)
            candidate = folder + "/" + name;
    }
    errno = 0;
    // Both error states are cleared first, so fail reports this call's failure and no earlier one.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call.
    handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        fail();
        return false;
    }
    path_ = candidate;
    return true;
}

void* DynamicLibrary::symbol(const char* name)
{
    if (!handle_) {
        errorCode_ = EBADF;
        errorText_ = "library not loaded";
        return nullptr;
    }
    errno = 0;
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        fail();
    return address;
}

void DynamicLibrary::close()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

}  // namespace platform

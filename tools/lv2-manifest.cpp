// Build step of the LV2 bundle: loads the freshly built plug-in library,
// asks its GenerateManifestFromClient export for the manifest text and
// writes it next to the library.
//
// usage: lv2-manifest LIBRARY OUTPUT.ttl
// The manifest names the library by its file name (relative to the bundle).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using GenerateFn = int (*)(char*, int, const char*, int);

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY OUTPUT.ttl\n", argv[0]);
        return 2;
    }
    const std::string library = argv[1];
    // dlopen searches the system paths for a bare name: always pass a path.
    const std::string path = library.find('/') == std::string::npos ? "./" + library : library;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        fprintf(stderr, "lv2-manifest: cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    auto generate = reinterpret_cast<GenerateFn>(dlsym(handle, "GenerateManifestFromClient"));
    if (generate == nullptr) {
        fprintf(stderr, "lv2-manifest: %s has no GenerateManifestFromClient\n", path.c_str());
        return 1;
    }
    const size_t slash = library.rfind('/');
    const std::string fileName = slash == std::string::npos ? library : library.substr(slash + 1);

    const int length = generate(nullptr, 0, fileName.c_str(), int(fileName.size()));
    if (length <= 0) {
        fprintf(stderr, "lv2-manifest: empty manifest\n");
        return 1;
    }
    std::vector<char> text(static_cast<size_t>(length));
    if (generate(text.data(), length, fileName.c_str(), int(fileName.size())) != length) {
        fprintf(stderr, "lv2-manifest: the manifest changed between two calls\n");
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
        fprintf(stderr, "lv2-manifest: cannot write %s\n", argv[2]);
        return 1;
    }
    // The library stays loaded until exit: it keeps process-wide tables.
    return 0;
}

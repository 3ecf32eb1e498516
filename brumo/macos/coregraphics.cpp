// CoreGraphics loader (see coregraphics.h).
#include "brumo/macos/coregraphics.h"

namespace brumo {

// The five pointers stay null until loadSymbols, and all five come from the one library that load
// opened.
CGContextDrawImageFn CGContextDrawImage = nullptr;
CGImageCreateFn CGImageCreate = nullptr;
CGImageReleaseFn CGImageRelease = nullptr;
CGDataProviderCreateWithDataFn CGDataProviderCreateWithData = nullptr;
CGDataProviderReleaseFn CGDataProviderRelease = nullptr;

namespace {
// ApplicationServices is tried first, and CoreGraphics only if it does not open. Every symbol is
// then looked up in whichever one opened.
const char* const coreGraphicsPaths[] = {
    "/System/Library/Frameworks/ApplicationServices.framework/ApplicationServices",
    "/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics",
};
}  // namespace

DerelictCoreGraphicsLoader::DerelictCoreGraphicsLoader() noexcept
    : SharedLibraryLoader(coreGraphicsPaths, sizeof coreGraphicsPaths / sizeof coreGraphicsPaths[0]) {}

// A function missing from the opened library ends the process, even when the other candidate might
// have it.
void DerelictCoreGraphicsLoader::loadSymbols() noexcept {
    bindFunc(CGContextDrawImage, "CGContextDrawImage");
    bindFunc(CGImageCreate, "CGImageCreate");
    bindFunc(CGImageRelease, "CGImageRelease");
    bindFunc(CGDataProviderCreateWithData, "CGDataProviderCreateWithData");
    bindFunc(CGDataProviderRelease, "CGDataProviderRelease");
}

}  // namespace brumo

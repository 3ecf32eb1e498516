// CoreGraphics, bound at run time (see sharedlib.h): the five calls that put
// a pixel buffer on a macOS view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/macos/sharedlib.h"

namespace brumo {

// Opaque: the code only holds these as pointers and passes them on.
struct CGContextOpaque;
struct CGImageOpaque;
struct CGDataProviderOpaque;
struct CGColorSpaceOpaque;
using CGContextRef = CGContextOpaque*;
using CGImageRef = CGImageOpaque*;
using CGDataProviderRef = CGDataProviderOpaque*;
using CGColorSpaceRef = CGColorSpaceOpaque*;
using CGFloat = double;
// CGFloat is a double here, so a CGPoint is two doubles, the layout CoreGraphics uses on 64-bit
// macOS.
struct CGPoint {
    CGFloat x, y;
};
struct CGSize {
    CGFloat width, height;
};
// Passed by value to CGContextDrawImage, so the order (origin, then size) and the four doubles
// must match the framework's CGRect.
struct CGRect {
    CGPoint origin;
    CGSize size;
};
using CGBitmapInfo = uint32_t;
using CGColorRenderingIntent = int32_t;
using CGDataProviderReleaseDataCallback = void (*)(void* info, const void* data, size_t size);

using CGContextDrawImageFn = void (*)(CGContextRef context, CGRect rect, CGImageRef image);
using CGImageCreateFn = CGImageRef (*)(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                       size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                       CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                                       CGColorRenderingIntent intent);
using CGImageReleaseFn = void (*)(CGImageRef image);
using CGDataProviderCreateWithDataFn = CGDataProviderRef (*)(void* info, const void* data, size_t size,
                                                             CGDataProviderReleaseDataCallback releaseData);
using CGDataProviderReleaseFn = void (*)(CGDataProviderRef provider);

// Null until DerelictCoreGraphicsLoader::loadSymbols. CGImageCreate takes a provider made by
// CGDataProviderCreateWithData, and the image and the provider each have their own release
// pointer.
extern CGContextDrawImageFn CGContextDrawImage;
extern CGImageCreateFn CGImageCreate;
extern CGImageReleaseFn CGImageRelease;
extern CGDataProviderCreateWithDataFn CGDataProviderCreateWithData;
extern CGDataProviderReleaseFn CGDataProviderRelease;

// Tries ApplicationServices, then CoreGraphics, and binds the five functions from the first one
// that opens.
class DerelictCoreGraphicsLoader final : public SharedLibraryLoader {
public:
    DerelictCoreGraphicsLoader() noexcept;
    void loadSymbols() noexcept override;
};

}  // namespace brumo

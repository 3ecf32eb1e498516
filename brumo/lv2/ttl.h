// The LV2 names of the plug-in and the manifest text an LV2 host reads before
// it loads the library.
//
// Every URI of the binding starts from one base: the plug-in's homepage
// followed by its four unique-ID bytes, each printed with "%2X". From it come
// the plug-in URIs ("...#stereo"), the state key ("...#stateBinary") and the
// manifest's `vendor:` prefix. The manifest is built from a temporary client
// on the caller's thread (the build step), never by a host; it allocates on
// the C heap and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/string.h"

namespace brumo {

/// Formats the URI base followed by `suffix` ("%s%2X%2X%2X%2X#%s") into
/// `buffer` (cut to size - 1 characters, always NUL-terminated).
void sprintPluginURIBase(char* buffer, size_t size, const char* homepage, const char uniqueID[4],
                         const char* suffix);

/// The plug-in URI of one channel configuration: "#mono" for 1 in / 1 out,
/// "#stereo" for 2 in / 2 out, "#in%dout%d" for anything else.
void sprintPluginURI_IO(char* buffer, size_t size, const char* homepage, const char uniqueID[4], LegalIO io);

/// Clears `out`, then writes `text` as a quoted Turtle string.
void escapeRDFString(const char* text, String& out);

/// Clears `out`, then writes `length` bytes of `text` as an IRI in angle
/// brackets, dropping the bytes Turtle forbids there (controls, space and
/// "<>\"{}|^`\\"). Nothing is percent-encoded.
void escapeRDF_IRI2(const char* text, size_t length, String& out);

/// Clears `out`, then writes ", lv2:<Class>" for a category, or nothing for
/// a value no LV2 class matches.
void lv2PluginCategory(PluginCategory category, String& out);

/// Appends `value` in the shortest decimal form that reads back as exactly
/// the same double ("1", "0.25", "0.66768..."), always with "." as decimal
/// separator whatever the process locale; a non-finite value is written as 0
/// so the text stays valid Turtle.
void appendTurtleNumber(String& out, double value);

/// Clears `out`, then writes the "lv2:port" list of one plug-in: the
/// parameters, audio inputs, audio outputs, latency (when there are
/// outputs), events input and, for a plug-in that sends MIDI, events output.
void buildParamPortConfiguration(Client& client, LegalIO io, bool receivesMIDI, bool sendsMIDI, String& out);

/// Builds the whole manifest text from a new temporary client (made by
/// `makeClient`) and returns
/// its length in bytes. When `buffer` is not null, copies
/// min(text length, bufferLength) bytes into it (no terminating NUL); a
/// caller passes null and 0 to learn the length, then a buffer that large.
/// `binaryFileName` (`fileNameLength` bytes) is the library's file name
/// relative to the bundle.
int GenerateManifestFromClient_templated(char* buffer, int bufferLength, const char* binaryFileName,
                                         int fileNameLength, ClientMaker makeClient);

}  // namespace brumo

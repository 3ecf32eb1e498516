/*
 * Builds the LV2 manifest, a Turtle text, from a temporary client. It writes the prefixes, a
 * vendor state property, one plug-in subject per legal channel configuration with its port list,
 * one preset subject per preset of the bank, and an X11 UI subject when the plug-in has an editor.
 * Small helpers escape strings and IRIs, print numbers that read back exactly, and name plug-ins
 * so the names match the URIs that `sprintPluginURI_IO` prints.
 * `GenerateManifestFromClient_templated` switches this thread to the "C" numeric locale, makes and
 * destroys the client around `buildManifest`, restores the locale and copies the text out. Port
 * numbers come from `LV2PortLayout`, the same numbering `connect_port` reads.
 */
#include "brumo/lv2/ttl.h"

#include "brumo/lv2/ports.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brumo/core/base64.h"
#include "brumo/lv2/lv2_init.h"
#include "brumo/lv2/ports.h"

namespace brumo {

namespace {

// Copies byte by byte up to the NUL; with the `String` overload below, this lets `line` mix C
// strings and Strings freely.
void append(String& out, const char* text) {
    for (; *text; ++text) out.append(*text);
}

void append(String& out, const String& text) {
    for (size_t i = 0; i < text.length(); ++i) out.append(text[i]);
}

// Sixteen bytes hold any 32-bit int in decimal: "-2147483648" is 11 characters plus the NUL.
void appendInt(String& out, int value) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", value);
    append(out, buffer);
}

// One manifest line: the pieces, then a line feed.
template <typename... Pieces>
void line(String& out, const Pieces&... pieces) {
    (append(out, pieces), ...);
    // Called with no pieces, it writes an empty line, which the manifest uses as a separator.
    out.append('\n');
}

// Each row pairs a prefix name with its namespace IRI. `buildManifest` writes one "@prefix" line
// per row, skipping "rsz" unless the plug-in sends MIDI, because only the events output port uses
// rsz:minimumSize.
const char* const kPrefixes[][2] = {
    {"lv2", "http://lv2plug.in/ns/lv2core#"},
    {"atom", "http://lv2plug.in/ns/ext/atom#"},
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"urid", "http://lv2plug.in/ns/ext/urid#"},
    {"ui", "http://lv2plug.in/ns/extensions/ui#"},
    {"pset", "http://lv2plug.in/ns/ext/presets#"},
    {"opts", "http://lv2plug.in/ns/ext/options#"},
    {"owl", "http://www.w3.org/2002/07/owl#"},
    {"state", "http://lv2plug.in/ns/ext/state#"},
    {"xsd", "http://www.w3.org/2001/XMLSchema#"},
    {"rsz", "http://lv2plug.in/ns/ext/resize-port#"},
    {"pprops", "http://lv2plug.in/ns/ext/port-props#"},
};

// Port property written on every parameter whose `isAutomatable()` is false.
const char kNonAutomableIRI[] = "http://kxstudio.sf.net/ns/lv2ext/props#NonAutomable";

// Name of a plug-in inside the manifest, matching the ending of its URI.
void appendPluginName(String& out, LegalIO io) {
    // Must give the same endings as `sprintPluginURI_IO`. For example, 3 in / 4 out gives
    // "vendor:in3out4", which the vendor prefix (the base ending in "#") expands to the URI ending
    // "#in3out4".
    if (io.numInputs == 1 && io.numOutputs == 1) {
        append(out, "vendor:mono");
    } else if (io.numInputs == 2 && io.numOutputs == 2) {
        append(out, "vendor:stereo");
    } else {
        append(out, "vendor:in");
        appendInt(out, io.numInputs);
        append(out, "out");
        appendInt(out, io.numOutputs);
    }
}

}  // namespace

void sprintPluginURIBase(char* buffer, size_t size, const char* homepage, const char uniqueID[4],
                         const char* suffix) {
    // Each byte goes through uint8_t first, so a char with its high bit set prints as two hex
    // digits. For example, byte 0xC3 prints "C3" rather than the sign-extended "FFFFFFC3".
    snprintf(buffer, size, "%s%2X%2X%2X%2X#%s", homepage, unsigned(uint8_t(uniqueID[0])),
             unsigned(uint8_t(uniqueID[1])), unsigned(uint8_t(uniqueID[2])), unsigned(uint8_t(uniqueID[3])),
             suffix);
}

void sprintPluginURI_IO(char* buffer, size_t size, const char* homepage, const char uniqueID[4], LegalIO io) {
    char suffix[32];
    // 32 bytes fit the longest suffix, "in" plus two 11-character ints, "out" and the NUL (28
    // bytes).
    if (io.numInputs == 1 && io.numOutputs == 1) {
        snprintf(suffix, sizeof suffix, "mono");
    } else if (io.numInputs == 2 && io.numOutputs == 2) {
        snprintf(suffix, sizeof suffix, "stereo");
    } else {
        snprintf(suffix, sizeof suffix, "in%dout%d", io.numInputs, io.numOutputs);
    }
    sprintPluginURIBase(buffer, size, homepage, uniqueID, suffix);
}

// Control characters among \b \t \n \f \r, both quotes and the backslash become two-character
// escapes; every other byte, including UTF-8 sequences, is copied unchanged. For example, a"b
// becomes "a\"b".
void escapeRDFString(const char* text, String& out) {
    out.clear();
    out.append('"');
    for (; *text; ++text) {
        const char c = *text;
        switch (c) {
            case '\b':
                append(out, "\\b");
                break;
            case '\t':
                append(out, "\\t");
                break;
            case '\n':
                append(out, "\\n");
                break;
            case '\f':
                append(out, "\\f");
                break;
            case '\r':
                append(out, "\\r");
                break;
            case '"':
                append(out, "\\\"");
                break;
            case '\'':
                append(out, "\\'");
                break;
            case '\\':
                append(out, "\\\\");
                break;
            default:
                out.append(c);
        }
    }
    out.append('"');
}

void escapeRDF_IRI2(const char* text, size_t length, String& out) {
    out.clear();
    out.append('<');
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The `c <= 0x20` test also drops NUL, which `strchr` would otherwise match as the list's
        // own terminator. For example, "my plug.so" becomes <myplug.so>.
        if (c <= 0x20 || strchr("\"<>\\^`{|}", c) != nullptr) continue;
        out.append(static_cast<char>(c));
    }
    out.append('>');
}

void lv2PluginCategory(PluginCategory category, String& out) {
    // Indexed by the category's integer value; the last four categories all map to
    // InstrumentPlugin.
    static const char* const kClasses[] = {
        "AnalyserPlugin",   "DelayPlugin",      "DistortionPlugin", "DynamicsPlugin",  "EQPlugin",
        "SpatialPlugin",    "ModulatorPlugin",  "PitchPlugin",      "ReverbPlugin",    "UtilityPlugin",
        "InstrumentPlugin", "InstrumentPlugin", "InstrumentPlugin", "InstrumentPlugin"};
    out.clear();
    const int value = static_cast<int>(category);
    // Out-of-range values leave `out` empty, so the plug-in line reads just "a lv2:Plugin ;".
    if (value < 0 || value >= int(sizeof kClasses / sizeof kClasses[0])) return;
    append(out, ", lv2:");
    append(out, kClasses[value]);
}

void appendTurtleNumber(String& out, double value) {
    // NaN and infinities have no Turtle number form.
    if (!std::isfinite(value)) value = 0;
    // The caller has switched this thread to the "C" numeric locale, so both
    // the formatting and the reading back use "." whatever the host's locale.
    char buffer[40];
    // Tries 1 to 17 significant digits, and 17 always reproduces a double, so the loop ends with
    // an exact text. For example, 0.25 gives "0.2" at precision 1, which does not match, then
    // "0.25" at precision 2, which does.
    for (int precision = 1; precision <= 17; ++precision) {
        snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (strtod(buffer, nullptr) == value) break;
    }
    append(out, buffer);
}

void buildParamPortConfiguration(Client& client, LegalIO io, bool receivesMIDI, bool sendsMIDI, String& out) {
    out.clear();
    const int numParams = client.numParams();
    // Same numbering as `connect_port`. With 3 parameters, 2 inputs and 2 outputs, the parameters
    // are ports 0–2, the inputs 3–4, the outputs 5–6, latency 7, events input 8 and events output
    // 9.
    const LV2PortLayout layout{uint32_t(numParams), uint32_t(io.numInputs), uint32_t(io.numOutputs)};
    line(out, "    lv2:port");
    String escaped;
    // Parameter i gets port index i and symbol "p<i>"; the preset entries below refer to
    // parameters by these symbols.
    for (int i = 0; i < numParams; ++i) {
        Parameter* p = client.param(i);
        line(out, "    [");
        line(out, "        a lv2:InputPort , lv2:ControlPort ;");
        append(out, "        lv2:index ");
        appendInt(out, int(i));
        line(out, " ;");
        append(out, "        lv2:symbol \"p");
        appendInt(out, i);
        line(out, "\" ;");
        escapeRDFString(p->name(), escaped);
        line(out, "        lv2:name ", escaped, " ;");
        append(out, "        lv2:default ");
        // The default is the fresh client's current normalized value, and every range is 0 to 1
        // because these ports carry normalized values.
        appendTurtleNumber(out, p->getNormalized());
        line(out, " ;");
        line(out, "        lv2:minimum 0.0 ;");
        line(out, "        lv2:maximum 1.0 ;");
        if (!p->isAutomatable()) line(out, "        lv2:portProperty <", kNonAutomableIRI, "> ;");
        line(out, "    ] ,");
    }
    for (int i = 0; i < io.numInputs; ++i) {
        // Audio ports continue the numbering after the parameters.
        const int n = int(layout.firstInput()) + i;
        line(out, "    [");
        line(out, "        a lv2:AudioPort , lv2:InputPort ;");
        append(out, "        lv2:index ");
        appendInt(out, n);
        line(out, ";");
        append(out, "        lv2:symbol \"input_");
        appendInt(out, n);
        line(out, "\" ;");
        append(out, "        lv2:name \"Input");
        appendInt(out, n);
        line(out, "\" ;");
        line(out, "    ] ,");
    }
    for (int i = 0; i < io.numOutputs; ++i) {
        const int n = int(layout.firstOutput()) + i;
        line(out, "    [");
        line(out, "        a lv2:AudioPort , lv2:OutputPort ;");
        append(out, "        lv2:index ");
        appendInt(out, n);
        line(out, ";");
        append(out, "        lv2:symbol \"output_");
        appendInt(out, i);
        line(out, "\" ;");
        append(out, "        lv2:name \"Output");
        appendInt(out, i);
        line(out, "\" ;");
        line(out, "    ] ,");
    }
    // A latency port exists only when there are outputs, matching `LV2PortLayout::hasLatency`.
    if (layout.hasLatency()) {
        line(out, "    [");
        line(out, "        a lv2:ControlPort , lv2:OutputPort ;");
        append(out, "        lv2:index ");
        appendInt(out, int(layout.latency()));
        line(out, ";");
        line(out, "        lv2:designation lv2:latency ;");
        line(out, "        lv2:symbol \"latency\" ;");
        line(out, "        lv2:name \"Latency\" ;");
        line(out, "        lv2:portProperty lv2:reportsLatency, lv2:connectionOptional, pprops:notOnGUI ;");
        line(out, "    ] ,");
    }
    line(out, "    [");
    line(out, "        a lv2:InputPort, atom:AtomPort ;");
    line(out, "        atom:bufferType atom:Sequence ;");
    line(out, "        lv2:portProperty lv2:connectionOptional ;");
    if (receivesMIDI) line(out, "        atom:supports <http://lv2plug.in/ns/ext/midi#MidiEvent> ;");
    line(out, "        atom:supports <http://lv2plug.in/ns/ext/time#Position> ;");
    line(out, "        lv2:designation lv2:control ;");
    append(out, "        lv2:index ");
    appendInt(out, int(layout.eventsInput()));
    line(out, ";");
    line(out, "        lv2:symbol \"lv2_events_in\" ;");
    line(out, "        lv2:name \"Events Input\"");
    // The last port closes the plug-in statement with "."; otherwise "," continues the list with
    // the events output.
    if (!sendsMIDI) {
        line(out, "    ] .");
        return;
    }
    line(out, "    ] ,");
    line(out, "    [");
    line(out, "        a lv2:OutputPort, atom:AtomPort ;");
    line(out, "        atom:bufferType atom:Sequence ;");
    line(out, "        lv2:portProperty lv2:connectionOptional ;");
    line(out, "        atom:supports <http://lv2plug.in/ns/ext/midi#MidiEvent> ;");
    line(out, "        lv2:designation lv2:control ;");
    append(out, "        lv2:index ");
    appendInt(out, int(layout.eventsOutput()));
    line(out, ";");
    line(out, "        lv2:symbol \"lv2_events_out\" ;");
    line(out, "        lv2:name \"Events Output\" ;");
    line(out, "        rsz:minimumSize 2048 ;");
    line(out, "    ] .");
}

namespace {

// Writes the whole manifest into `text`, appending to whatever it already holds.
void buildManifest(Client& client, const char* binaryFileName, int fileNameLength, String& text) {
    const PluginInfo& info = client.info;
    const bool offersUI = info.hasGUI;

    for (const auto& prefix : kPrefixes) {
        if (strcmp(prefix[0], "rsz") == 0 && !info.sendsMIDI) continue;
        line(text, "@prefix ", prefix[0], ": <", prefix[1], ">.");
    }

    char base[256];
    // An empty suffix gives a base ending in "#", the `vendor:` prefix under which
    // "vendor:stereo", "vendor:stateBinary" and "vendor:ui" expand to full URIs.
    sprintPluginURIBase(base, sizeof base, info.pluginHomepage, info.pluginUniqueID.chars, "");
    String vendorIRI, fileIRI, pluginName, vendorName, classText, ports, escaped;
    escapeRDF_IRI2(base, strlen(base), vendorIRI);
    // A null name or a non-positive length gives an empty IRI, "<>".
    escapeRDF_IRI2(binaryFileName,
                   binaryFileName != nullptr && fileNameLength > 0 ? size_t(fileNameLength) : 0, fileIRI);
    escapeRDFString(info.pluginName, pluginName);
    escapeRDFString(info.vendorName, vendorName);
    lv2PluginCategory(info.category, classText);

    line(text, "@prefix vendor: ", vendorIRI, ".");
    line(text);
    line(text);
    line(text, "vendor:stateBinary");
    line(text, "    a owl:DatatypeProperty ;");
    line(text, "    rdfs:label \"Brumo plugin state as base64-encoded string\" ;");
    line(text, "    rdfs:domain state:State ;");
    line(text, "    rdfs:range xsd:base64Binary .");
    line(text);

    // One plug-in subject per legal channel configuration; all of them share the name, class,
    // binary and UI, and differ only in their ports.
    const int numIOs = int(client.legalIOs.length());
    for (int k = 0; k < numIOs; ++k) {
        const LegalIO io = client.legalIOs[size_t(k)];
        appendPluginName(text, io);
        text.append('\n');
        line(text, "    a lv2:Plugin", classText, " ;");
        // doap:name and doap:maintainer describe a doap:Project; the LV2 schemas
        // do not make every lv2:Plugin one, so say it (sord_validate checks).
        line(text, "    a doap:Project ;");
        line(text, "    lv2:binary ", fileIRI, " ;");
        line(text, "    doap:name ", pluginName, " ;");
        line(text, "    doap:maintainer [ foaf:name ", vendorName, " ] ;");
        line(text, "    lv2:requiredFeature opts:options ,");
        line(text, "                        urid:map ;");
        line(text, "    lv2:extensionData <http://lv2plug.in/ns/ext/state#interface> ;");
        if (offersUI) line(text, "    ui:ui vendor:ui;");
        // The port list is rebuilt for each configuration because the audio port counts, and so
        // the latency and events indices, differ.
        buildParamPortConfiguration(client, io, info.receivesMIDI, info.sendsMIDI, ports);
        append(text, ports);
    }

    const PresetBank& bank = *client.presetBank;
    Vec<uint8_t> base64;
    for (int i = 0; i < bank.numPresets(); ++i) {
        const Preset& preset = *bank.preset(i);
        line(text);
        append(text, "vendor:preset");
        appendInt(text, i);
        text.append('\n');
        line(text, "        a pset:Preset ;");
        escapeRDFString(preset.name(), escaped);
        line(text, "        rdfs:label ", escaped, " ;");
        if (preset.stateData.length() > 0) {
            // Standard base64 alphabet inside a triple-quoted literal typed xsd:base64Binary;
            // presets without state data get no state:state block.
            encodeBase64(preset.stateData.ptr(), preset.stateData.length(), base64, '+', '/');
            line(text, "        state:state [");
            append(text, "            vendor:stateBinary \"\"\"");
            for (size_t b = 0; b < base64.length(); ++b) text.append(char(base64[b]));
            line(text, "\"\"\"^^xsd:base64Binary ;");
            line(text, "        ] ;");
        }
        line(text, "        lv2:port [");
        const int numValues = int(preset.normalizedValues.length());
        // Each value sits in its own port node. Nodes are joined by "] , [" and the last one is
        // closed by "] ;", so two values produce p0's node, then "] , [", then p1's node, then "]
        // ;".
        for (int j = 0; j < numValues; ++j) {
            append(text, "            lv2:symbol \"p");
            appendInt(text, j);
            append(text, "\"; pset:value ");
            appendTurtleNumber(text, preset.normalizedValues[size_t(j)]);
            line(text, " ");
            line(text, j + 1 < numValues ? "        ] , [" : "        ] ;");
        }
        // Without any value the list would stay open: close it empty.
        if (numValues == 0) line(text, "        ] ;");
        append(text, "        lv2:appliesTo ");
        // Lists every configuration's plug-in name, so one preset applies to all of them.
        for (int k = 0; k < numIOs; ++k) {
            if (k > 0) append(text, " , ");
            appendPluginName(text, client.legalIOs[size_t(k)]);
        }
        line(text, " . ");
    }

    // Declares the optional features and the extension data the UI offers. Instance access is
    // required because the UI drives the instance's own client.
    if (offersUI) {
        line(text);
        line(text, "vendor:ui");
        line(text, "    a ui:X11UI;");
        line(text, "    lv2:optionalFeature ui:noUserResize ,");
        line(text, "                        ui:resize ,");
        line(text, "                        ui:touch ,");
        line(text, "                        ui:idleInterface ;");
        line(text, "    lv2:extensionData ui:idleInterface ,");
        line(text, "                      ui:resize ;");
        line(text, "    lv2:requiredFeature opts:options ,");
        line(text, "                        urid:map ,");
        line(text, "                        <http://lv2plug.in/ns/ext/instance-access> ;");
        line(text, "    ui:binary ", fileIRI, " .");
    }
}

}  // namespace

int GenerateManifestFromClient_templated(char* buffer, int bufferLength, const char* binaryFileName,
                                         int fileNameLength, ClientMaker makeClient) {
    // Numbers must not depend on the locale of the process that asks for the
    // text: format them in the "C" numeric locale on this thread only.
    locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // If `newlocale` fails, nothing is switched and numbers are formatted in the thread's current
    // locale.
    locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);

    Client* client = makeClient();
    String text;
    buildManifest(*client, binaryFileName, fileNameLength, text);
    // The client is destroyed before the locale is restored, so its destruction also runs under
    // the "C" numeric locale.
    destroyAndFree(client);

    if (cLocale) {
        uselocale(previous);
        freelocale(cLocale);
    }

    const size_t length = text.length();
    if (buffer != nullptr && bufferLength > 0) {
        // Copies at most `bufferLength` bytes with no NUL. The return value is still the full
        // length, so a caller can detect a short buffer by comparing it with what it passed.
        const size_t n = length < size_t(bufferLength) ? length : size_t(bufferLength);
        memcpy(buffer, text.ptr(), n);
    }
    return static_cast<int>(length);
}

}  // namespace brumo

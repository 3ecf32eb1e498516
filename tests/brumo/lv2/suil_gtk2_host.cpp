// A small LV2 host that shows a plug-in's X11 UI the way Ardour does: the
// plug-in instantiated through lilv, its UI wrapped by suil in a Gtk2 widget
// (suil's x11-in-gtk2 wrapper, a GtkSocket holding the UI's window) and
// packed below a row of the host's own controls in a Gtk2 window. The window
// is not resizable by the user (the UI lists ui:noUserResize), so it always
// takes the size its contents ask for, larger or smaller.
//
// usage: suil_gtk2_host PLUGIN_URI
// The plug-in is looked up on LV2_PATH. The window is titled with the
// plug-in's name, as jalv's is. Prints "ui open" once the UI is shown;
// ends with status 0 on SIGTERM or when the window is closed, with the UI
// cleaned up and the instance freed.
#include <gtk/gtk.h>
#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <signal.h>
#include <suil/suil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri) return LV2_URID(i + 1);
    uris.emplace_back(uri);
    return LV2_URID(uris.size());
}

void writePort(SuilController, uint32_t, uint32_t, uint32_t, const void*) {}

volatile sig_atomic_t terminating = 0;
void onTerm(int) { terminating = 1; }

struct Host {
    SuilInstance* ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

gboolean tick(gpointer data) {
    Host* host = static_cast<Host*>(data);
    if (terminating) {
        gtk_main_quit();
        return FALSE;
    }
    if (host->idle != nullptr) host->idle->idle(suil_instance_get_handle(host->ui));
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: suil_gtk2_host PLUGIN_URI\n");
        return 2;
    }
    signal(SIGTERM, onTerm);
    gtk_init(&argc, &argv);
    suil_init(&argc, &argv, SUIL_ARG_NONE);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* pluginUri = lilv_new_uri(world, argv[1]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    if (plugin == nullptr) {
        fprintf(stderr, "suil_gtk2_host: no plug-in %s on the LV2 path\n", argv[1]);
        return 1;
    }

    LV2_URID_Map map = {nullptr, mapUri};
    LV2_Options_Option noOptions = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    LV2_Feature mapFeature = {LV2_URID__map, &map};
    LV2_Feature optionsFeature = {LV2_OPTIONS__options, &noOptions};
    const LV2_Feature* pluginFeatures[] = {&mapFeature, &optionsFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, pluginFeatures);
    if (instance == nullptr) {
        fprintf(stderr, "suil_gtk2_host: the plug-in did not instantiate\n");
        return 1;
    }

    // The plug-in's X11 UI, as Ardour picks it: one that suil can wrap for Gtk2.
    LilvNode* x11Class = lilv_new_uri(world, LV2_UI__X11UI);
    const char* gtk2Class = LV2_UI__GtkUI;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    const LilvUI* chosen = nullptr;
    LILV_FOREACH(uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        if (lilv_ui_is_a(ui, x11Class) && suil_ui_supported(gtk2Class, LV2_UI__X11UI) != 0) chosen = ui;
    }
    if (chosen == nullptr) {
        fprintf(stderr, "suil_gtk2_host: no X11 UI that suil can show in Gtk2\n");
        return 1;
    }

    Host host;
    SuilHost* suilHost = suil_host_new(writePort, nullptr, nullptr, nullptr);
    LV2_Feature instanceFeature = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(instance)};
    const LV2_Feature* uiFeatures[] = {&mapFeature, &optionsFeature, &instanceFeature, nullptr};
    char* bundlePath = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(chosen)), nullptr);
    char* binaryPath = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(chosen)), nullptr);
    host.ui = suil_instance_new(suilHost, &host, gtk2Class, argv[1], lilv_node_as_uri(lilv_ui_get_uri(chosen)),
                                LV2_UI__X11UI, bundlePath, binaryPath, uiFeatures);
    if (host.ui == nullptr) {
        fprintf(stderr, "suil_gtk2_host: suil did not make the UI\n");
        return 1;
    }
    host.idle = static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(host.ui, LV2_UI__idleInterface));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    LilvNode* pluginName = lilv_plugin_get_name(plugin);
    gtk_window_set_title(GTK_WINDOW(window), lilv_node_as_string(pluginName));
    lilv_node_free(pluginName);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("host controls"), FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), static_cast<GtkWidget*>(suil_instance_get_widget(host.ui)), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    printf("ui open\n");
    fflush(stdout);

    g_timeout_add(30, tick, &host);
    gtk_main();

    suil_instance_free(host.ui);
    suil_host_free(suilHost);
    lilv_instance_free(instance);
    lilv_free(bundlePath);
    lilv_free(binaryPath);
    lilv_uis_free(uis);
    lilv_node_free(x11Class);
    lilv_node_free(pluginUri);
    lilv_world_free(world);
    return 0;
}

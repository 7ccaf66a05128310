#pragma once
// Desktop entry files as GLib reads them (the reading of GNOME and of most
// desktops): its key file escapes, then its shell-like splitting of Exec.
// Without GIO at build time, nothing (and the tests check our own reading only).
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef LUMEN_HAVE_GIO
#include <gio/gdesktopappinfo.h>
#endif

namespace lumen::test {

// Program folders with every character that the Exec rules reserve, and a
// line break, which a value of the entry file holds as the escape "\n".
inline const char* const kAwkwardProgramFolders[] = {
    "say \"hi\"",           "cost $HOME", "run `id`",  "back\\slash", "100% sure",
    "all \"$`\\%' of them", "end\"",      "new\nline", "\nlead",      "tail\n",
};

// GLib checks at load that an entry's program exists, with the path as it
// stands before field codes are expanded: "%%" for a "%" of the path is not
// found, so GLib ignores every entry whose program path holds a "%".
inline bool GlibRunsProgramsIn(const std::string& folder) {
#ifdef LUMEN_HAVE_GIO
    return folder.find('%') == std::string::npos;
#else
    (void)folder;
    return false;
#endif
}

// The arguments of the entry file's Exec as GLib splits them, field codes
// (%u) as they stand and %% as %. Nothing when GLib refuses the entry (it also
// requires the program to exist) or without GIO.
inline std::optional<std::vector<std::string>> GlibExecArguments(const std::string& entryFile) {
#ifdef LUMEN_HAVE_GIO
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryFile.c_str());
    if (!info)
        return std::nullopt;
    gint argc = 0;
    gchar** argv = nullptr;
    const bool parsed =
        g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr);
    g_object_unref(info);
    if (!parsed)
        return std::nullopt;
    std::vector<std::string> args;
    for (gint i = 0; i < argc; ++i) {
        std::string arg;
        for (const char* c = argv[i]; *c; ++c) {
            arg += *c;
            if (c[0] == '%' && c[1] == '%')
                ++c;
        }
        args.push_back(arg);
    }
    g_strfreev(argv);
    return args;
#else
    (void)entryFile;
    return std::nullopt;
#endif
}

// The entry file GLib opens links of scheme with, as the environment's XDG
// folders and mimeapps.list say ("" when none). GLib reads those folders once
// per process: when it read others before (an earlier test of the same
// process), and without GIO, nothing.
inline std::optional<std::string> GlibDefaultForScheme(const std::string& scheme) {
#ifdef LUMEN_HAVE_GIO
    const auto same = [](const char* variable, const char* glib) {
        const char* value = std::getenv(variable);
        return value && glib && std::string(value) == glib;
    };
    const gchar* const* system = g_get_system_data_dirs();
    if (!same("XDG_DATA_HOME", g_get_user_data_dir()) || !same("XDG_CONFIG_HOME", g_get_user_config_dir()) ||
        !same("XDG_DATA_DIRS", system && system[0] && !system[1] ? system[0] : nullptr))
        return std::nullopt;
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!info)
        return std::string();
    const char* file =
        G_IS_DESKTOP_APP_INFO(info) ? g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)) : nullptr;
    std::string result = file ? file : "";
    g_object_unref(info);
    return result;
#else
    (void)scheme;
    return std::nullopt;
#endif
}

} // namespace lumen::test

#pragma once
// The main window over a running engine, put together as the program puts it
// together: the engine's owner, the pages, the tree loader over the engine's
// database and watchers, then the window, created (not shown). The caller
// keeps the pieces and lets the window go first.
//
//   MakeMainFormOverEngine(*engine, *settings, engineOwner, pages, trees, form,
//                          [&](MainFormParts& p) { p.webServer = ...; });
//   form->show();
#include <functional>
#include <memory>
#include <string>

#include "engine/data.h"
#include "engine/engine.h"
#include "engine/watcher_list.h"
#include "ui/main/engine_owner_control.h"
#include "ui/main/main_form.h"
#include "ui/main/main_pages.h"
#include "ui/main/main_tree_loader.h"

namespace lumen::test {

// adjust gives the window further parts; the defaults: no switches, no loop
// to quit, the caption "Lumenvale".
inline void MakeMainFormOverEngine(Engine& engine, TSettingsDM& settings,
                                   std::unique_ptr<EngineOwnerControl>& engineOwner,
                                   std::unique_ptr<MainPages>& pages, std::unique_ptr<MainTreeLoader>& trees,
                                   std::unique_ptr<TMainForm>& form,
                                   const std::function<void(MainFormParts&)>& adjust = {}) {
    engineOwner = std::make_unique<EngineOwnerControl>(engine);
    pages = std::make_unique<MainPages>();
    trees = std::make_unique<MainTreeLoader>([]() -> TData& { return Data(); },
                                             []() -> TRSSWatcherList& { return WatcherList(); });
    MainFormParts parts;
    parts.settings = &settings;
    parts.engine = engineOwner.get();
    parts.pages = pages.get();
    parts.trees = trees.get();
    parts.hasSwitch = [](const std::string&) { return false; };
    parts.quit = [] {};
    parts.productTitle = "Lumenvale";
    if (adjust)
        adjust(parts);
    form = std::make_unique<TMainForm>(std::move(parts));
    pages->Attach(*form);
    trees->Attach(*form->FeedsVT(), *form->EpisodesVT(), *form->DownloadsVT());
    form->FormCreate();
}

} // namespace lumen::test

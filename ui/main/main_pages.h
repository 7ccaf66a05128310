#pragma once
// The main window's Player and Podcast directories sheets: the player frame
// and the directory frame made on their sheets at creation, wired to the
// window's actions, and the player as the place where the status pump hands
// finished files on.
#include <memory>
#include <string>
#include <vector>

#include "engine/status_pump.h"
#include "engine/web/web_host.h"
#include "ui/main/main_form_parts.h"

namespace lumen {

class TDirectoryFrame;
class TMainForm;
class TPlayerFrame;

class MainPages final : public PageHost {
public:
    MainPages();
    ~MainPages() override;

    // The window whose actions the pages serve; before its FormCreate.
    void Attach(TMainForm& form);

    void CreatePlayerPage(QWidget* sheet) override;
    void CreateDirectoryPage(QWidget* sheet) override;
    void StopPlayer() override;
    void ShutDownDirectory() override;

    TPlayerFrame* Player() const { return m_player; }
    TDirectoryFrame* Directory() const { return m_directory; }
    // The player's media list, as the web server's media page shows it.
    std::vector<WebMediaItem> MediaItems() const;

private:
    class Sinks;
    TMainForm* m_form = nullptr;
    TPlayerFrame* m_player = nullptr;
    TDirectoryFrame* m_directory = nullptr;
    std::shared_ptr<Sinks> m_sinks;
};

} // namespace lumen

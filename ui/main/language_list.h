#pragma once
// The languages of the translation file as the language menu shows them.
#include <string>

namespace lumen {

class TNWBabelServer;

class LanguageList {
public:
    virtual ~LanguageList() = default;
    virtual int Count() const = 0;
    // The name in the language itself, as the menu shows it.
    virtual std::string LocalizedName(int index) const = 0;
    virtual std::string EnglishName(int index) const = 0;
    // -1 when none.
    virtual int Current() const = 0;
    // Switches the program to the language: every open window is translated.
    virtual void Select(int index) = 0;
};

// The translation server's languages.
class BabelLanguageList final : public LanguageList {
public:
    explicit BabelLanguageList(TNWBabelServer& server) : m_server(server) {}
    int Count() const override;
    std::string LocalizedName(int index) const override;
    std::string EnglishName(int index) const override;
    int Current() const override;
    void Select(int index) override;

private:
    TNWBabelServer& m_server;
};

} // namespace lumen

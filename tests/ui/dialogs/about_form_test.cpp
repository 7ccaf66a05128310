/*
 * Checks the About dialog: the build text taken from a version string, the title and labels filled
 * from the product helpers, and that translating through a server passed to the constructor does
 * not override the product label.
 */
#include "ui/dialogs/about_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "core/babel_server.h"
#include "engine/common_helpers.h"
#include "tests/core/gui/qt_app.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

TEST(AboutForm, BuildText) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.0.3.125", "Build 3.125"},
        {"2.1.0.57", "Build 0.57"},
        {"1.2", "Build 2"},
        {"7", "Build 7"},
        {"", "Build "},
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ(BuildText(version), text) << version;
}

TEST(AboutForm, ProductVersionAndNotice) {
    // A Qt application must exist before any widget is made.
    test::TestApp();
    TAboutForm form(nullptr);
    EXPECT_EQ(form.windowTitle().toStdString(), "About " + GetProductTitle());
    EXPECT_EQ(test::Child<QLabel>(form, "ProdLabel")->text().toStdString(),
              GetProductTitle() + " (" + BuildText(GetFileVersion()) + ")");
    EXPECT_EQ(test::Child<QLabel>(form, "CopyrightLabel")->text().toStdString(), GetLegalNotice());
    EXPECT_FALSE(test::Child<QLabel>(form, "WarningLabel")->text().isEmpty());
    EXPECT_TRUE(test::Child<QPushButton>(form, "OKBtn")->isDefault());
}

TEST(AboutForm, TranslatedBeforeTheProductIsFilledIn) {
    test::TestApp();
    TNWBabelServer server;
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("TAboutForm");
    // Keys are "component\001property", and each translation lists the source text and then the
    // added language's text.
    texts.Add("OKBtn\001Caption", TNWOneTranslation({"OK", "Okej"}));
    texts.Add("ProdLabel\001Caption", TNWOneTranslation({"", "fel"}));
    TAboutForm form(&server);
    EXPECT_EQ(test::Child<QPushButton>(form, "OKBtn")->text(), "Okej");
    // The product label is filled in after translation, so the translated "fel" never shows.
    EXPECT_NE(test::Child<QLabel>(form, "ProdLabel")->text(), "fel");
}

} // namespace
} // namespace lumen

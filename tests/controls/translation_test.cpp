// The form controls under a window's translator.
#include <gtest/gtest.h>

#include <QDialog>
#include <QVBoxLayout>

#include "controls/caption_edits.h"
#include "controls/settings_caption_edits.h"
#include "controls/settings_radio_group.h"
#include "core/babel_server.h"
#include "core/gui/qt_babel.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/translation_fixture.h"

namespace lumen {
namespace {

// Creates a W owned by the dialog with the given object name, which the translation keys refer to,
// and adds it to the dialog's layout; the test creates that layout first.
template <typename W> W* Add(QDialog& dialog, const char* name) {
    auto* w = new W(&dialog);
    w->setObjectName(QString::fromLatin1(name));
    dialog.layout()->addWidget(w);
    return w;
}

TEST(ControlsTranslation, CaptionEditLabelsAndRadioGroupItems) {
    test::TestApp();
    QDialog dialog;
    new QVBoxLayout(&dialog);
    auto* url = Add<TNWCaptionEdit>(dialog, "URLEdit");
    url->setCaption("&URL");
    auto* folder = Add<TNWSettingsCaptionPathEdit>(dialog, "FolderEdit");
    folder->setCaption("&Folder");
    auto* what = Add<TNWSettingsRadioGroup>(dialog, "DownloadWhat");
    what->SetItems({"All", "Last", "None"});
    what->SetItemIndex(1);

    TNWBabelServer server;
    server.Languages().Add(0x041D);
    auto& form = server.Forms().Add("TFeedForm");
    // Each key joins a control's object name and a property with \001; each translation lists the
    // source text and then the translated one.
    form.Add("URLEdit\001Caption.Caption", TNWOneTranslation({"&URL", "&Adress"}));
    form.Add("FolderEdit\001Caption.Caption", TNWOneTranslation({"&Folder", ""}));
    form.Add("DownloadWhat\001Items",
             test::ListTranslation({{"All", "Last", "None"}, {"Alla", "Sista", "Inga"}}));
    QtFormTranslator translator(&dialog, "TFeedForm", &server);
    // After translating, the caption edit's label follows its caption, and the radio group keeps
    // item 1 selected while its item texts change.
    translator.Babel().Translate(0);

    EXPECT_EQ(url->Caption(), "&Adress");
    EXPECT_EQ(url->Label()->text(), "&Adress");
    EXPECT_EQ(folder->Caption(), "&Folder"); // an empty text: the source
    EXPECT_EQ(what->Items(), (QStringList{"Alla", "Sista", "Inga"}));
    EXPECT_EQ(what->ItemIndex(), 1);
}

} // namespace
} // namespace lumen

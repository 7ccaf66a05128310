/*
 * Checks that the settings named in Qt Designer .ui files exist in the settings module, and that
 * BindSettings ties a form's edits to them. UiSettingNames walks every .ui file below a folder and
 * collects each string found under a property named setting, together with its file. The first
 * test looks each name up with FindSetting. The second binds one edit, loads it from the settings,
 * and shows that only SaveFormSettings writes the edit's text back. It also shows that an unknown
 * setting name throws TNWException.
 */
#include "ui/form_settings.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QXmlStreamReader>
#include <filesystem>

#include "controls/settings_edits.h"
#include "core/nw_utils.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

class FormSettingsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        // Each test opens its TSettingsDM on tmp/data, so the folder must exist first.
        std::filesystem::create_directories(tmp / "data");
    }
};

// The setting names that the .ui files below folder give their controls.
std::vector<std::pair<QString, QString>> UiSettingNames(const QString& folder) {
    std::vector<std::pair<QString, QString>> out;
    QDirIterator it(folder, {"*.ui"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        // A file that cannot be opened is skipped without a failure, and only parse errors are
        // reported below.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&f);
        while (!xml.atEnd()) {
            // Only a start element of a property whose name attribute is setting matters; every
            // other token is read past.
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("property") ||
                xml.attributes().value("name") != QLatin1String("setting"))
                continue;
            // Inside that property, the text of each string child becomes a setting name. Other
            // children are skipped whole so the reader stays at the property's depth.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("string"))
                    out.emplace_back(file, xml.readElementText());
                else
                    xml.skipCurrentElement();
            }
        }
        EXPECT_FALSE(xml.hasError()) << file.toStdString() << ": " << xml.errorString().toStdString();
    }
    return out;
}

TEST_F(FormSettingsTest, EveryUiFileNamesOnlyKnownSettings) {
    TSettingsDM dm(tmp / "data");
    // The parent of the test data folder; the ui and tests folders below it are both searched.
    const QString root = QStringLiteral(LUMEN_TEST_DATA_DIR "/..");
    std::vector<std::pair<QString, QString>> names;
    for (const char* folder : {"/ui", "/tests"}) {
        auto found = UiSettingNames(root + folder);
        names.insert(names.end(), found.begin(), found.end());
    }
    // With no names found, for example under a wrong root, the loop below would pass without
    // checking anything.
    EXPECT_FALSE(names.empty());
    for (const auto& [file, name] : names)
        EXPECT_NE(dm.FindSetting(name.toStdString()), nullptr)
            << file.toStdString() << ": " << name.toStdString();
}

TEST_F(FormSettingsTest, BindSettingsUsesTheSettingsModule) {
    TSettingsDM dm(tmp / "data");
    QDialog dialog;
    auto* genre = new TNWSettingsEdit(&dialog);
    genre->setProperty("setting", "ChangeGenreToSetting");
    EXPECT_EQ(BindSettings(&dialog, dm).size(), 1u);
    EXPECT_EQ(genre->Setting(), &dm.ChangeGenreToSetting);
    dm.Settings.LoadConnectors();
    // LoadConnectors fills the bound edit from the value the fresh settings hold.
    EXPECT_EQ(genre->text(), QString("Lumenvale"));

    genre->setText("Podcast");
    dm.Settings.Save(); // the dialog's edit is not the container's to save
    EXPECT_EQ(dm.ChangeGenreToSetting.AsString(), "Lumenvale");
    SaveFormSettings(&dialog);
    EXPECT_EQ(dm.ChangeGenreToSetting.AsString(), "Podcast");

    // This name lacks the Setting suffix, so it matches no setting and binding throws.
    genre->setProperty("setting", "ChangeGenreTo");
    EXPECT_THROW(BindSettings(&dialog, dm), TNWException);
}

} // namespace
} // namespace lumen

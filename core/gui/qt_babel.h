#pragma once
// Translation of windows and frames: finds the components an entry names by
// object name below the owner widget and sets their texts.
//
//   Caption              window title, button/label/action text, group-box or
//                        menu title, or the tab text of a tab page
//   Hint                 "short|long": tool tip and status tip
//   Items                combo-box, list and radio-group items (a group box's
//                        radio buttons, or a string-list property "Items"), index kept
//   Lines                the text of a plain or rich text edit
//   Columns@Caption.N    header label N of a tree, table or list view
//   Buttons@Caption.N    the text of a wizard's button N (QWizard::WizardButton)
//   Header.Title.Text    a wizard page's title; Header.Subtitle.Text its subtitle
//   X.Y (a dotted path)  property Y of the object that X names: a QObject*
//                        property of that name, else a direct child of that name
//
// A component may take entries itself by implementing TranslatableComponent
// (checked first); components that are no QObjects (text containers, the tip
// engine's tips) are registered in Targets. Entries that name nothing known
// are skipped.
//
// Use, in a window's constructor:
//     ui.setupUi(this);
//     m_translator.Owner().Targets.AddTextContainer(m_texts); // if any
//     m_translator.Loaded();                                  // then own creation code
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "core/babel.h"

class QObject;
class QWidget;

namespace lumen {

class TNWBabelServer;

// Implemented by widgets that map entries themselves, such as the caption
// edits, whose label is "Caption.Caption".
class TranslatableComponent {
public:
    virtual ~TranslatableComponent() = default;
    // True when the component took text for propertyPath ("Caption.Caption").
    virtual bool ApplyTranslatedText(const QString& propertyPath, const QString& text) = 0;
    // The texts it takes, by property path, as it shows them now.
    virtual std::vector<std::pair<QString, QString>> TranslatedTexts() const = 0;
};

// Marks a widget as a frame: a search for a component does not look inside it
// unless the entry's path names the frame ("Frame.Button"). Windows are never
// searched from their parent.
void MarkTranslationFrame(QWidget* frame);

// Marks a component whose texts the program sets itself (a path, a version, a
// figure): TranslatableTexts leaves it out, so no entry ever overwrites it.
void MarkNotTranslated(QObject* component);

// A caption as it reads: each '&' that marks an access key removed, "&&" read
// as '&' ("Save &as..." gives "Save as...").
QString WithoutAccessKeys(const QString& caption);

class QtTranslationOwner : public TNWTranslationOwner {
public:
    QtTranslationOwner(QWidget* owner, std::string className);
    const std::string& TranslationClassName() const override { return m_className; }
    bool ApplyText(const TNWTranslationTarget& target, const std::string& text) override;
    bool ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                    const TranslationLines& translated) override;

    // The component of a dotted path below the owner; "" the owner; nullptr when missing.
    QObject* FindComponent(const std::string& path) const;
    // The texts of the owner and of every component an entry can name by its
    // object name (texts without a letter left out), then those of Targets.
    std::vector<TNWTranslatableText> TranslatableTexts() const override;

    TNWTranslationTargets Targets;

private:
    QWidget* m_owner;
    std::string m_className;
};

// A window's or frame's translator: the owner over the widget and a TNWBabel
// registered with the server (nullptr: none, only OnAfterTranslation fires).
// A frame (a form that is no window) is marked as such, so the window around
// it leaves its components to this translator.
class QtFormTranslator {
public:
    QtFormTranslator(QWidget* form, std::string className, TNWBabelServer* server);
    QtTranslationOwner& Owner() { return m_owner; }
    TNWBabel& Babel() { return m_babel; }
    // Translates to the server's current language.
    void Loaded() { m_babel.Loaded(); }

private:
    QtTranslationOwner m_owner;
    TNWBabel m_babel;
};

} // namespace lumen

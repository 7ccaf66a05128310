/*
 * Connects a form's widgets to settings named by their "setting" property and then moves values
 * between controls and settings. BindFormSettings walks the form and all its descendants and
 * checks every named setting through the resolver before any binding is touched. It then assigns
 * each binding its setting and save scope and resolves the form's check groups. FormBindings,
 * LoadFormSettings and SaveFormSettings walk the same widget list later, so loads and saves only
 * reach settings after binding has run.
 */
#include "controls/form_bindings.h"

#include <QDialog>
#include <algorithm>
#include <utility>

#include "controls/check_group_box.h"
#include "controls/nw_caption.h"
#include "core/nw_utils.h"

namespace lumen {

namespace {

// The form itself comes first, followed by every descendant that findChildren finds recursively,
// so a binding on the form widget is found as well.
std::vector<QWidget*> FormWidgets(QWidget* form) {
    std::vector<QWidget*> all{form};
    const auto children = form->findChildren<QWidget*>();
    all.insert(all.end(), children.begin(), children.end());
    return all;
}

std::string NameOf(const QObject* o) {
    const QString name = o->objectName();
    // Falls back to the class name so that an unnamed widget can still be identified in the error
    // text.
    return name.isEmpty() ? std::string(o->metaObject()->className()) : name.toStdString();
}

// Each binding runs on its own: an exception from one is swallowed and the loop goes on with the
// next binding.
template <typename F> void EachGuarded(QWidget* form, F&& f) {
    for (SettingBinding* b : FormBindings(form)) {
        try {
            f(*b);
        } catch (...) {
        }
    }
}

} // namespace

SettingBinding* BindingOf(QObject* object) {
    if (auto* b = dynamic_cast<SettingBinding*>(object))
        return b;
    if (auto* captioned = qobject_cast<TNWCaptionedWidget*>(object))
        return captioned->Binding();
    return nullptr;
}

std::vector<SettingBinding*> BindFormSettings(QWidget* form, const SettingResolver& resolve,
                                              BindScope scope) {
    // Auto is settled from the top-level window: a form inside a QDialog binds as Dialog, anything
    // else as Window.
    if (scope == BindScope::Auto)
        scope = qobject_cast<QDialog*>(form->window()) ? BindScope::Dialog : BindScope::Window;

    // Pairs are collected first and applied only after every widget has passed, so a throw leaves
    // every binding as it was.
    std::vector<std::pair<SettingBinding*, TNWSetting*>> found;
    for (QWidget* w : FormWidgets(form)) {
        const QString name = w->property("setting").toString();
        if (name.isEmpty())
            continue;
        SettingBinding* binding = BindingOf(w);
        if (!binding)
            throw TNWException("Control \"" + NameOf(w) + "\" names the setting \"" + name.toStdString() +
                               "\" but cannot be bound to a setting");
        // A resolver that is empty resolves nothing, which leads to the unknown-setting error
        // below.
        TNWSetting* setting = resolve ? resolve(name.toStdString()) : nullptr;
        if (!setting)
            throw TNWException("Unknown setting \"" + name.toStdString() + "\" on control \"" + NameOf(w) +
                               "\"");
        found.emplace_back(binding, setting);
    }

    std::vector<SettingBinding*> bound;
    for (const auto& [binding, setting] : found) {
        binding->SetSetting(setting);
        binding->SetSavedByForm(scope == BindScope::Dialog);
        // A binding reached through two widgets gets its setting twice but is returned only once.
        if (std::find(bound.begin(), bound.end(), binding) == bound.end())
            bound.push_back(binding);
    }
    ResolveCheckGroups(form);
    return bound;
}

std::vector<SettingBinding*> FormBindings(QWidget* form) {
    std::vector<SettingBinding*> out;
    for (QWidget* w : FormWidgets(form)) {
        SettingBinding* b = BindingOf(w);
        // Widgets whose binding names no setting are included too, since only BindingOf decides.
        if (b && std::find(out.begin(), out.end(), b) == out.end())
            out.push_back(b);
    }
    return out;
}

void LoadFormSettings(QWidget* form) {
    EachGuarded(form, [](SettingBinding& b) { b.LoadFromSetting(); });
}

void SaveFormSettings(QWidget* form) {
    EachGuarded(form, [](SettingBinding& b) { b.SaveToSetting(); });
}

} // namespace lumen

// The translation of windows and frames: the components an entry names found by
// object name and their texts set.
#include "core/gui/qt_babel.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>
#include <QWizard>
#include <algorithm>
#include <deque>

namespace lumen {

namespace {

// Dynamic properties stored on the objects themselves. The frame flag stops searches at a nested
// translated frame. The other flag keeps a component out of collection only.
const char* const kFrameProperty = "lumenTranslationFrame";
const char* const kNotTranslatedProperty = "lumenNotTranslated";
// The header texts of a wizard page.
const char* const kPageTitle = "Header.Title.Text";
const char* const kPageSubtitle = "Header.Subtitle.Text";

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// Converts the lines in order; an empty list gives an empty QStringList.
QStringList ToQ(const TranslationLines& lines) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list << ToQ(line);
    return list;
}

// A missing property gives an invalid QVariant, whose toBool is false, so only objects marked by
// MarkTranslationFrame count as frames.
bool IsFrame(const QObject* object) {
    return object->property(kFrameProperty).toBool();
}

// Searching from root, is this object's inside another owner's?
bool IsSealed(const QObject* object) {
    // A frame seals its subtree, and so does a top-level window unless it is a QMenu. Menus are
    // windows in Qt, yet their actions stay reachable from the owner.
    if (IsFrame(object))
        return true;
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget);
}

// Breadth-first below root, names compared without regard to case; nested
// frames and windows are not entered.
QObject* FindBelow(QObject* root, const QString& name) {
    // Root itself is never compared, only its descendants. The first match in breadth-first order
    // wins, so a direct child named "Edit" hides an "edit" two levels deeper.
    std::deque<QObject*> queue(root->children().begin(), root->children().end());
    while (!queue.empty()) {
        QObject* object = queue.front();
        queue.pop_front();
        if (object->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return object;
        // A sealed object can still match by its own name; only its children are skipped.
        if (!IsSealed(object))
            queue.insert(queue.end(), object->children().begin(), object->children().end());
    }
    return nullptr;
}

// The object that property name of object refers to: a QObject* property, else
// a direct child of that name.
QObject* SubObject(QObject* object, const QString& name) {
    // A property whose value converts to a non-null QObject* wins. Otherwise a direct child with
    // that name, compared without case, is used.
    const QVariant value = object->property(name.toUtf8().constData());
    if (value.isValid())
        if (auto* sub = value.value<QObject*>())
            return sub;
    for (QObject* child : object->children())
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

QTabWidget* TabWidgetOfPage(QWidget* page, int& index) {
    // A tab page lives in the tab widget's inner QStackedWidget, so the tab widget is the page's
    // grandparent. A widget that is not a tab page gives null and index -1.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

// Menus, actions, buttons, labels and group boxes are tried first. The generic widget branch then
// accepts only a tab page, the owner, a top-level window or a dock widget.
bool SetCaption(QObject* object, const QString& text, bool isOwner) {
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
        return true;
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        // Through the property: a button that redeclares it (the auto-size
        // check box) then fits itself to the new text.
        button->setProperty("text", text);
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return false;
    int index = -1;
    if (QTabWidget* tabs = TabWidgetOfPage(widget, index)) {
        tabs->setTabText(index, text);
        return true;
    }
    if (isOwner || widget->isWindow() || qobject_cast<QDockWidget*>(widget)) {
        widget->setWindowTitle(text);
        return true;
    }
    // An ordinary child widget has no caption of its own, so false tells the caller the text was
    // not applied.
    return false;
}

// "short|long"; without a bar both are the whole text.
bool SetHint(QObject* object, const QString& text) {
    // Example: "Open|Opens a file" gives tool tip "Open" and status tip "Opens a file". "Open"
    // alone sets both, and only the first bar splits, so later bars stay in the long part.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? text : text.left(bar);
    const QString longHint = bar < 0 ? text : text.mid(bar + 1);
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(shortHint);
        action->setStatusTip(longHint);
        return true;
    }
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(shortHint);
        widget->setStatusTip(longHint);
        return true;
    }
    return false;
}

// Columns past the current count are refused, never added. A table column without a header item
// gets a new item, which the table then owns.
bool SetColumnCaption(QObject* object, int column, const QString& text) {
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        if (column >= tree->columnCount())
            return false;
        tree->headerItem()->setText(column, text);
        return true;
    }
    if (auto* table = qobject_cast<QTableWidget*>(object)) {
        if (column >= table->columnCount())
            return false;
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
            item->setText(text);
        else
            table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        return true;
    }
    auto* view = qobject_cast<QAbstractItemView*>(object);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    // Other item views go through their model, and its setHeaderData result is returned, so a
    // model that rejects header data reports false.
    if (!model || column >= model->columnCount())
        return false;
    return model->setHeaderData(column, Qt::Horizontal, text);
}

// A control that publishes its items as a string-list property "Items" (the
// setting-bound radio group); its "ItemIndex" is kept where it can be.
bool SetItemsProperty(QObject* object, const QStringList& items) {
    const QMetaObject* meta = object->metaObject();
    // Only a declared Q_PROPERTY of type QStringList counts. Dynamic properties are not in the
    // meta-object and never match here.
    const int index = meta->indexOfProperty("Items");
    if (index < 0 || meta->property(index).metaType().id() != QMetaType::QStringList)
        return false;
    // ItemIndex is read before Items is replaced and written back after. Example: index 4 with
    // three new items becomes -1.
    const QVariant chosen = object->property("ItemIndex");
    object->setProperty("Items", items);
    if (chosen.isValid())
        object->setProperty("ItemIndex", chosen.toInt() < items.size() ? chosen.toInt() : -1);
    return true;
}

bool SetItems(QObject* object, const QStringList& items) {
    if (SetItemsProperty(object, items))
        return true;
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        const int index = combo->currentIndex();
        // With the same count, texts are replaced in place, which keeps the selection and item
        // data. Otherwise the box is refilled, and the old index comes back only if it still fits,
        // else -1.
        if (combo->count() == items.size()) {
            for (int i = 0; i < items.size(); ++i)
                combo->setItemText(i, items[i]);
        } else {
            combo->clear();
            combo->addItems(items);
            combo->setCurrentIndex(index < combo->count() ? index : -1);
        }
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(object)) {
        const int row = list->currentRow();
        // Same rule as the combo box: rename in place when the counts match, else refill and
        // restore the row only when it still exists.
        if (list->count() == items.size()) {
            for (int i = 0; i < items.size(); ++i)
                list->item(i)->setText(items[i]);
        } else {
            list->clear();
            list->addItems(items);
            list->setCurrentRow(row < list->count() ? row : -1);
        }
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        // A radio group: its buttons in order; the checked one stays checked.
        const auto buttons = group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (buttons.isEmpty())
            return false;
        for (qsizetype i = 0; i < buttons.size() && i < items.size(); ++i)
            buttons[i]->setText(items[i]);
        return true;
    }
    return false;
}

bool SetLines(QObject* object, const QStringList& lines) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(object)) {
        // The translated lines are joined with newlines and set as plain text, replacing any
        // earlier formatting.
        edit->setPlainText(lines.join(QLatin1Char('\n')));
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(object)) {
        edit->setPlainText(lines.join(QLatin1Char('\n')));
        return true;
    }
    return false;
}

// ---- What the entries reach, as shown now

bool HasLetter(const QString& text) {
    // Text without a letter (empty, digits, punctuation) is not offered for translation.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The text Qt shows as an action's tool tip when none was set.
QString AutomaticToolTip(const QAction* action) {
    // Example: "&Open..." becomes "Open", because the ellipsis is removed, the access key is
    // dropped and spaces are trimmed.
    QString text = action->text();
    text.remove(QLatin1String("..."));
    return WithoutAccessKeys(text).trimmed();
}

// "short|long" as SetHint reads it back; empty without a hint.
QString HintOf(const QString& toolTip, const QString& statusTip) {
    // Equal tips collapse to one text, which SetHint spreads back to both. Tool tip "Save" with
    // status tip "Save the list" gives "Save|Save the list".
    if (toolTip.isEmpty() && statusTip.isEmpty())
        return {};
    if (toolTip == statusTip)
        return toolTip;
    return toolTip + QLatin1Char('|') + statusTip;
}

QStringList ItemsOf(QObject* object) {
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty("Items");
    // Same test as SetItemsProperty, so collected items and applied items use the same property.
    if (index >= 0 && meta->property(index).metaType().id() == QMetaType::QStringList)
        return object->property("Items").toStringList();
    QStringList items;
    if (auto* combo = qobject_cast<QComboBox*>(object))
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    else if (auto* list = qobject_cast<QListWidget*>(object))
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
    return items;
}

QStringList ColumnCaptionsOf(QObject* object) {
    QStringList captions;
    auto* view = qobject_cast<QAbstractItemView*>(object);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return captions;
    // A tree widget's header item is read directly. Other views ask their model, and a view
    // without a model yields no captions.
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        for (int c = 0; c < tree->columnCount(); ++c)
            captions << tree->headerItem()->text(c);
        return captions;
    }
    for (int c = 0; c < model->columnCount(); ++c)
        captions << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return captions;
}

// The caption of a component as SetCaption would set it; empty when none.
QString CaptionOf(QObject* object, bool isOwner) {
    // Follows the same type order as SetCaption, so the collected Caption is the text ApplyText
    // would overwrite. Separators give no caption.
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->title();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->isSeparator() ? QString() : action->text();
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(object))
        return group->title();
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return {};
    int index = -1;
    if (QTabWidget* tabs = TabWidgetOfPage(widget, index))
        return tabs->tabText(index);
    if (isOwner || widget->isWindow() || qobject_cast<QDockWidget*>(widget))
        return widget->windowTitle();
    return {};
}

// Appends entries to out. Each key is the component path, a '\x01' separator and the property
// name, and the flag is false for single texts and true for line lists.
struct TextCollector {
    std::vector<TNWTranslatableText>& out;
    void Text(const std::string& path, const QString& property, const QString& text) {
        if (HasLetter(text))
            out.push_back({path + '\x01' + property.toStdString(), false, {text.toStdString()}});
    }
    void Lines(const std::string& path, const QString& property, const QStringList& lines) {
        // A list is kept whole once any line has a letter, so blank or numeric lines keep their
        // places among the translated ones.
        if (!std::any_of(lines.begin(), lines.end(), HasLetter))
            return;
        TranslationLines list;
        for (const QString& line : lines)
            list.push_back(line.toStdString());
        out.push_back({path + '\x01' + property.toStdString(), true, std::move(list)});
    }
    void Component(QObject* object, const std::string& path, bool isOwner) {
        // A component marked by MarkNotTranslated adds nothing, yet the caller still searches its
        // children.
        if (object->property(kNotTranslatedProperty).toBool())
            return;
        if (auto* wizard = qobject_cast<QWizard*>(object))
            for (int button : {QWizard::BackButton, QWizard::NextButton, QWizard::CommitButton,
                               QWizard::FinishButton, QWizard::CancelButton, QWizard::HelpButton})
                Text(path, QStringLiteral("Buttons@Caption.%1").arg(button),
                     wizard->buttonText(static_cast<QWizard::WizardButton>(button)));
        if (auto* page = qobject_cast<QWizardPage*>(object)) {
            Text(path, QLatin1String(kPageTitle), page->title());
            Text(path, QLatin1String(kPageSubtitle), page->subTitle());
        }
        // A component with its own list replaces the generic Caption, Hint, Items, Lines and
        // Columns collection, although wizard texts above are still added.
        if (auto* own = dynamic_cast<TranslatableComponent*>(object)) {
            for (const auto& [property, text] : own->TranslatedTexts())
                Text(path, property, text);
            return;
        }
        Text(path, QStringLiteral("Caption"), CaptionOf(object, isOwner));
        if (auto* action = qobject_cast<QAction*>(object)) {
            // Qt makes a tool tip of the text when none was set: no hint then.
            if (!action->statusTip().isEmpty() || action->toolTip() != AutomaticToolTip(action))
                Text(path, QStringLiteral("Hint"), HintOf(action->toolTip(), action->statusTip()));
        } else if (auto* widget = qobject_cast<QWidget*>(object); widget && !isOwner) {
            // Hints are collected for child widgets only, never for the form itself.
            Text(path, QStringLiteral("Hint"), HintOf(widget->toolTip(), widget->statusTip()));
        }
        // Every component is asked for items and column captions. Kinds that ItemsOf and
        // ColumnCaptionsOf do not know give empty lists and add nothing.
        Lines(path, QStringLiteral("Items"), ItemsOf(object));
        if (auto* edit = qobject_cast<QPlainTextEdit*>(object))
            Lines(path, QStringLiteral("Lines"), edit->toPlainText().split(QLatin1Char('\n')));
        else if (auto* edit = qobject_cast<QTextEdit*>(object))
            Lines(path, QStringLiteral("Lines"), edit->toPlainText().split(QLatin1Char('\n')));
        const QStringList columns = ColumnCaptionsOf(object);
        for (qsizetype c = 0; c < columns.size(); ++c)
            Text(path, QStringLiteral("Columns@Caption.%1").arg(c), columns[c]);
    }
};

} // namespace

// Sets the flag that IsSealed reads, so searches of any enclosing owner skip the frame's children.
void MarkTranslationFrame(QWidget* frame) {
    frame->setProperty(kFrameProperty, true);
}

// Each '&' is dropped and the next character kept, so "&&" gives one '&' and "Save &As" gives
// "Save As". A trailing '&' stays.
QString WithoutAccessKeys(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text;
}

// Affects collection only; ApplyText still reaches the component by its path.
void MarkNotTranslated(QObject* component) {
    component->setProperty(kNotTranslatedProperty, true);
}

QtTranslationOwner::QtTranslationOwner(QWidget* owner, std::string className)
    : m_owner(owner), m_className(std::move(className)) {}

QObject* QtTranslationOwner::FindComponent(const std::string& path) const {
    // An empty path names the owner. Each dot-separated part is searched below the previous match,
    // so "Panel.OkBtn" finds OkBtn under the first Panel.
    QObject* current = m_owner;
    if (path.empty())
        return current;
    for (const QString& part : ToQ(path).split(QLatin1Char('.'))) {
        current = FindBelow(current, part);
        if (!current)
            return nullptr;
    }
    return current;
}

std::vector<TNWTranslatableText> QtTranslationOwner::TranslatableTexts() const {
    std::vector<TNWTranslatableText> out;
    TextCollector collect{out};
    // The owner is collected with an empty path and isOwner true, so its window title becomes its
    // Caption and it gives no Hint.
    collect.Component(m_owner, {}, true);
    // The components in the order the search meets them; a name taken by an
    // earlier one is out of reach.
    std::deque<QObject*> queue(m_owner->children().begin(), m_owner->children().end());
    while (!queue.empty()) {
        QObject* object = queue.front();
        queue.pop_front();
        const QString name = object->objectName();
        // Qt's own parts ("qt_...", the wizard's "__qt__passive_wizardbutton1")
        // are reached through their owners, if at all.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
            !name.startsWith(QLatin1String("__qt__")) && FindComponent(name.toStdString()) == object)
            collect.Component(object, name.toStdString(), false);
        if (!IsSealed(object))
            queue.insert(queue.end(), object->children().begin(), object->children().end());
    }
    // Entries from Targets are appended after all component entries.
    const std::vector<TNWTranslatableText> targets = Targets.TranslatableTexts();
    out.insert(out.end(), targets.begin(), targets.end());
    return out;
}

bool QtTranslationOwner::ApplyText(const TNWTranslationTarget& target, const std::string& text) {
    // Targets are tried first. The path is looked up among the widgets only when Targets decline.
    if (Targets.ApplyText(target, text))
        return true;
    QObject* object = FindComponent(target.ComponentPath);
    if (!object)
        return false;
    const QString value = ToQ(text);
    const QString property = ToQ(target.PropertyPath);
    // A TranslatableComponent handles plain properties itself. When it declines, the generic
    // handling below still runs.
    if (!target.IsCollectionItem())
        if (auto* own = dynamic_cast<TranslatableComponent*>(object))
            if (own->ApplyTranslatedText(property, value))
                return true;

    // A wizard page's header: "Header.Title.Text" and "Header.Subtitle.Text".
    if (auto* page = qobject_cast<QWizardPage*>(object)) {
        if (property.compare(QLatin1String(kPageTitle), Qt::CaseInsensitive) == 0) {
            page->setTitle(value);
            return true;
        }
        if (property.compare(QLatin1String(kPageSubtitle), Qt::CaseInsensitive) == 0) {
            page->setSubTitle(value);
            return true;
        }
    }

    // Walk the object properties of a dotted path.
    QStringList parts = property.split(QLatin1Char('.'));
    // Example: "Header.Caption" walks to the Header sub-object and sets its Caption. isOwner
    // becomes false after any step, so a sub-object is never treated as the form.
    const QString last = parts.takeLast();
    bool isOwner = object == m_owner;
    for (const QString& part : parts) {
        object = SubObject(object, part);
        if (!object)
            return false;
        isOwner = false;
    }

    if (target.IsCollectionItem()) {
        // Collections handle only the Caption sub-property. Column captions go to
        // SetColumnCaption, and wizard buttons are accepted only below QWizard::NButtons.
        if (ToQ(target.SubProperty).compare(QLatin1String("Caption"), Qt::CaseInsensitive) != 0)
            return false;
        if (last.compare(QLatin1String("Columns"), Qt::CaseInsensitive) == 0)
            return SetColumnCaption(object, target.ItemIndex, value);
        // The wizard sets its buttons' texts anew at every page: through it.
        auto* wizard = qobject_cast<QWizard*>(object);
        if (wizard && last.compare(QLatin1String("Buttons"), Qt::CaseInsensitive) == 0 &&
            target.ItemIndex < QWizard::NButtons) {
            wizard->setButtonText(static_cast<QWizard::WizardButton>(target.ItemIndex), value);
            return true;
        }
        return false;
    }
    if (last.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        return SetCaption(object, value, isOwner);
    if (last.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
        return SetHint(object, value);
    // Any other final property is declined.
    return false;
}

bool QtTranslationOwner::ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                                    const TranslationLines& translated) {
    if (Targets.ApplyLines(target, source, translated))
        return true;
    // Line lists apply only to a plain property of the component itself, so collection items and
    // dotted paths are declined.
    if (target.IsCollectionItem() || target.PropertyPath.find('.') != std::string::npos)
        return false;
    QObject* object = FindComponent(target.ComponentPath);
    if (!object)
        return false;
    const QString property = ToQ(target.PropertyPath);
    // Only the translated list is used, and it replaces the items or lines whole.
    if (property.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0)
        return SetItems(object, ToQ(translated));
    if (property.compare(QLatin1String("Lines"), Qt::CaseInsensitive) == 0)
        return SetLines(object, ToQ(translated));
    return false;
}

QtFormTranslator::QtFormTranslator(QWidget* form, std::string className, TNWBabelServer* server)
    : m_owner(form, std::move(className)), m_babel(m_owner, server) {
    // A form that is not a window is marked as a frame. The searches of the window holding it then
    // stop there and leave its components to this translator.
    if (!form->isWindow())
        MarkTranslationFrame(form);
}

} // namespace lumen

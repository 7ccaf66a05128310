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
#include <deque>

namespace lumen {

namespace {

const char* const kFrameProperty = "lumenTranslationFrame";

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList ToQ(const TranslationLines& lines) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list << ToQ(line);
    return list;
}

bool IsFrame(const QObject* object) {
    return object->property(kFrameProperty).toBool();
}

// Searching from root, is this object's inside another owner's?
bool IsSealed(const QObject* object) {
    if (IsFrame(object))
        return true;
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget);
}

// Breadth-first below root, names compared without regard to case; nested
// frames and windows are not entered.
QObject* FindBelow(QObject* root, const QString& name) {
    std::deque<QObject*> queue(root->children().begin(), root->children().end());
    while (!queue.empty()) {
        QObject* object = queue.front();
        queue.pop_front();
        if (object->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return object;
        if (!IsSealed(object))
            queue.insert(queue.end(), object->children().begin(), object->children().end());
    }
    return nullptr;
}

// The object that property name of object refers to: a QObject* property, else
// a direct child of that name.
QObject* SubObject(QObject* object, const QString& name) {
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
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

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
        button->setText(text);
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
    return false;
}

// "short|long"; without a bar both are the whole text.
bool SetHint(QObject* object, const QString& text) {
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
    if (!model || column >= model->columnCount())
        return false;
    return model->setHeaderData(column, Qt::Horizontal, text);
}

// A control that publishes its items as a string-list property "Items" (the
// setting-bound radio group); its "ItemIndex" is kept where it can be.
bool SetItemsProperty(QObject* object, const QStringList& items) {
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty("Items");
    if (index < 0 || meta->property(index).metaType().id() != QMetaType::QStringList)
        return false;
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
        edit->setPlainText(lines.join(QLatin1Char('\n')));
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(object)) {
        edit->setPlainText(lines.join(QLatin1Char('\n')));
        return true;
    }
    return false;
}

} // namespace

void MarkTranslationFrame(QWidget* frame) {
    frame->setProperty(kFrameProperty, true);
}

QtTranslationOwner::QtTranslationOwner(QWidget* owner, std::string className)
    : m_owner(owner), m_className(std::move(className)) {}

QObject* QtTranslationOwner::FindComponent(const std::string& path) const {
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

bool QtTranslationOwner::ApplyText(const TNWTranslationTarget& target, const std::string& text) {
    if (Targets.ApplyText(target, text))
        return true;
    QObject* object = FindComponent(target.ComponentPath);
    if (!object)
        return false;
    const QString value = ToQ(text);
    const QString property = ToQ(target.PropertyPath);
    if (!target.IsCollectionItem())
        if (auto* own = dynamic_cast<TranslatableComponent*>(object))
            if (own->ApplyTranslatedText(property, value))
                return true;

    // Walk the object properties of a dotted path.
    QStringList parts = property.split(QLatin1Char('.'));
    const QString last = parts.takeLast();
    bool isOwner = object == m_owner;
    for (const QString& part : parts) {
        object = SubObject(object, part);
        if (!object)
            return false;
        isOwner = false;
    }

    if (target.IsCollectionItem()) {
        if (last.compare(QLatin1String("Columns"), Qt::CaseInsensitive) == 0 &&
            ToQ(target.SubProperty).compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
            return SetColumnCaption(object, target.ItemIndex, value);
        return false;
    }
    if (last.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        return SetCaption(object, value, isOwner);
    if (last.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
        return SetHint(object, value);
    return false;
}

bool QtTranslationOwner::ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                                    const TranslationLines& translated) {
    if (Targets.ApplyLines(target, source, translated))
        return true;
    if (target.IsCollectionItem() || target.PropertyPath.find('.') != std::string::npos)
        return false;
    QObject* object = FindComponent(target.ComponentPath);
    if (!object)
        return false;
    const QString property = ToQ(target.PropertyPath);
    if (property.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0)
        return SetItems(object, ToQ(translated));
    if (property.compare(QLatin1String("Lines"), Qt::CaseInsensitive) == 0)
        return SetLines(object, ToQ(translated));
    return false;
}

QtFormTranslator::QtFormTranslator(QWidget* form, std::string className, TNWBabelServer* server)
    : m_owner(form, std::move(className)), m_babel(m_owner, server) {}

} // namespace lumen

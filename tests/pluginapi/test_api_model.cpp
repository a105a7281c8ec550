// Attribute helpers, the plug-in registry, ownership of children and the
// deep copies of parsed structures.

#include <gtest/gtest.h>

#include <memory>

#include "pluginapi/NParser.h"
#include "tests/pluginapi/ApiDescribe.h"
#include "tests/support/TempDir.h"

using namespace plugin_api_definition;
using apitest::describe;

namespace {

// The tree is parsed into the caller's document, which stays in scope while the returned element
// handle is used. A parse failure is only recorded as non-fatal, so the test goes on with whatever
// documentElement() then gives. Setting content again on the same document replaces its earlier
// tree.
QDomElement elementOf(QDomDocument& document, const QString& xml) {
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
}

// The registry fPlugins is shared by the tests of this process, so entries left by one could
// change lookups in the next. Clearing in a destructor also covers the early return of a failed
// ASSERT. Tests declare it first, so it is destroyed last, after the definitions they hold.
struct RegistryReset {
    ~RegistryReset() { fPlugins.clear(); }
};

// Only "0" and "false" in any of the tested letter cases give false. There is no trimming or
// number parsing: " false" and "00" are both true, and so are an empty and an absent attribute.
TEST(ApiAttributes, BooleanRule) {
    const struct {
        const char* xml;
        bool expected;
    } cases[] = {
        {"<e v=\"0\"/>", false}, {"<e v=\"false\"/>", false}, {"<e v=\"FALSE\"/>", false}, {"<e v=\"False\"/>", false},
        {"<e v=\"1\"/>", true},  {"<e v=\"true\"/>", true},   {"<e v=\"no\"/>", true},     {"<e v=\"\"/>", true},
        {"<e/>", true},          {"<e v=\"00\"/>", true},     {"<e v=\" false\"/>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        QDomDocument document;
        const QDomElement e = elementOf(document, QString::fromLatin1(c.xml));
        QStringList errors;
        // Starts as false, so the check below proves that the helper sets the flag itself.
        bool ok = false;
        EXPECT_EQ(NParser::getAttributeBool(e, "v", false, errors, &ok), c.expected);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(errors.isEmpty());
    }
    // A boolean default reads as its text.
    QDomDocument document;
    QStringList errors;
    // The same absent attribute gave true in the table, where no default was passed, so the result
    // here comes from the last argument. Passing nullptr for the flag shows that callers may leave
    // it out.
    EXPECT_FALSE(NParser::getAttributeBool(elementOf(document, "<e/>"), "v", false, errors, nullptr, false));
    EXPECT_TRUE(NParser::getAttributeBool(elementOf(document, "<e/>"), "v", false, errors, nullptr, true));
}

// Both bounds are inclusive: with 0..10 the values 0 and 10 pass, 11 and -1 fail. A value must
// first convert to int, so 2147483648 is reported as not being an integer, not as being above the
// maximum. An absent optional attribute gives null text and still counts as success.
TEST(ApiAttributes, IntegerRanges) {
    const struct {
        const char* value;  // nullptr: attribute absent
        int minimum, maximum;
        bool required;
        const char* result;  // nullptr: null text
        bool ok;
        // A nullptr here means that the error list must stay empty.
        const char* error;
    } cases[] = {
        {"5", 0, 10, true, "5", true, nullptr},
        {"0", 0, 10, true, "0", true, nullptr},
        {"10", 0, 10, true, "10", true, nullptr},
        {"11", 0, 10, true, nullptr, false,
         "Invalid attribute value '11' for 'n' on Element: 'e'.  Spec requires a maximum value of '10'"},
        {"-1", 0, 10, true, nullptr, false,
         "Invalid attribute value '-1' for 'n' on Element: 'e'.  Spec requires a minimum value of '0'"},
        {"-7", -5, 5, false, nullptr, false,
         "Invalid attribute value '-7' for 'n' on Element: 'e'.  Spec requires a minimum value of '-5'"},
        {"1.5", 0, 10, true, nullptr, false,
         "Invalid attribute value '1.5' for 'n' on Element: 'e'.  Spec requires a positive integer"},
        {"", 0, 10, true, nullptr, false,
         "Invalid attribute value '' for 'n' on Element: 'e'.  Spec requires a positive integer"},
        {"2147483648", 0, 2147483647, true, nullptr, false,
         "Invalid attribute value '2147483648' for 'n' on Element: 'e'.  Spec requires a positive integer"},
        {nullptr, 0, 10, true, nullptr, false, "Missing attribute 'n' on Element: 'e'"},
        {nullptr, 0, 10, false, nullptr, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        QDomDocument document;
        const QString xml = c.value ? QString("<e n=\"%1\"/>").arg(QLatin1String(c.value)) : QString("<e/>");
        const QDomElement e = elementOf(document, xml);
        QStringList errors;
        // Starts as the opposite of the expected flag, so a helper that leaves it untouched fails
        // in either direction.
        bool ok = !c.ok;
        const QString result = NParser::getAttributeIntRange(e, "n", c.required, errors, c.minimum, c.maximum, &ok);
        EXPECT_EQ(ok, c.ok);
        // A null text, not merely an empty one, marks the lack of a usable value, so isNull() is
        // needed to tell the two apart.
        if (c.result)
            EXPECT_EQ(result.toStdString(), c.result);
        else
            EXPECT_TRUE(result.isNull());
        if (c.error) {
            // Must be an ASSERT, because first() on an empty list is not allowed. It also proves
            // that a bad value adds exactly one message.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors.first().toStdString(), c.error);
        } else {
            EXPECT_TRUE(errors.isEmpty());
        }
    }
}

// A default satisfies even a required attribute: "b" is absent, yet the call returns "d", reports
// success and adds no error. Without a default, an absent optional attribute gives null text, also
// with success.
TEST(ApiAttributes, DefaultsAndAbsentElements) {
    QDomDocument document;
    const QDomElement e = elementOf(document, "<e a=\"x\"/>");
    QStringList errors;
    bool ok = false;
    EXPECT_EQ(NParser::getAttribute(e, "a", true, errors, &ok, "d"), "x");
    EXPECT_TRUE(ok);
    EXPECT_EQ(NParser::getAttribute(e, "b", true, errors, &ok, "d"), "d");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(NParser::getAttribute(e, "b", false, errors, &ok).isNull());
    EXPECT_TRUE(ok);
    // Checked once for all the calls above, since they share one list and the helpers append to
    // it.
    EXPECT_TRUE(errors.isEmpty());
    // An absent element has the empty tag name in the message.
    EXPECT_TRUE(NParser::getAttribute(QDomElement(), "id", true, errors, &ok).isNull());
    EXPECT_FALSE(ok);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "Missing attribute 'id' on Element: ''");
    // The default range helper is 0..2147483647.
    errors.clear();
    // The value -1 is a valid int, so it passes the conversion and is refused by the lower bound.
    // Clearing the list first keeps the earlier message for 'id' out of the count.
    EXPECT_TRUE(
        NParser::getAttributePositiveInt(elementOf(document, "<e n=\"-1\"/>"), "n", true, errors, &ok).isNull());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().endsWith("minimum value of '0'"));
}

// The mixed rows show that the first child decides. When the content starts with text, only that
// first run is returned, so "a<b>x</b>y" gives "a". When it starts with an element, the whole
// nested text is joined, so "<b>x</b>y" gives "xy".
TEST(ApiAttributes, ElementText) {
    const struct {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<t>plain</t>", "plain"},
        {"<t><![CDATA[a<b]]></t>", "a<b"},
        {"<t><b>x</b>y</t>", "xy"},
        {"<t>a<b>x</b>y</t>", "a"},
        {"<t/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        QDomDocument document;
        // Comparing as std::string treats null and empty text alike, so the "<t/>" row does not
        // settle which of the two is returned.
        EXPECT_EQ(NParser::getText(elementOf(document, QString::fromLatin1(c.xml))).toStdString(), c.text);
    }
}

// An item looks up its definition by id while it is constructed. One made before the registration
// therefore has no parent, and one made afterwards points at the registered object.
TEST(ApiRegistry, MenuItemsFindTheirDefinition) {
    RegistryReset reset;
    menuitem before("reg.a");
    EXPECT_TRUE(before.parentPlugin.isNull());
    EXPECT_TRUE(before.enabled);
    EXPECT_FALSE(before.checked);
    EXPECT_FALSE(before.checkable);
    EXPECT_TRUE(before.menuGroup.isEmpty());

    auto* definition = new plugin;
    EXPECT_TRUE(definition->sortmenuitems);
    definition->pluginId = "reg.a";
    addPlugin(definition);
    // A null definition is ignored and adds no entry, which the size of 1 confirms.
    addPlugin(nullptr);
    EXPECT_EQ(fPlugins.size(), 1);
    {
        // The inner scope destroys this item before the next lookup, so an item that wrongly
        // deleted its parent would show up there.
        menuitem after("reg.a");
        EXPECT_EQ(after.parentPlugin.data(), definition);
    }
    // The item never owned the definition.
    EXPECT_EQ(findPlugin("reg.a"), definition);
    // No removePlugin() call is needed here, as destroying a definition takes its id out of the
    // registry.
    delete definition;
    EXPECT_EQ(findPlugin("reg.a"), nullptr);
}

// A second definition with the same id replaces the first in the registry. The entry is dropped by
// id when a definition dies, so destroying the replaced one also unregisters its successor,
// although that object still exists. Code that keeps two definitions with one id must not rely on
// the lookup after either is destroyed.
TEST(ApiRegistry, ReplacedDefinitionRemovesTheEntryOnDestruction) {
    RegistryReset reset;
    auto first = std::make_unique<plugin>();
    auto second = std::make_unique<plugin>();
    first->pluginId = second->pluginId = "reg.b";
    addPlugin(first.get());
    addPlugin(second.get());
    EXPECT_EQ(findPlugin("reg.b"), second.get());
    first.reset();
    EXPECT_EQ(findPlugin("reg.b"), nullptr);
}

// Parsing a definition file registers the definition as a side effect, without a call to
// addPlugin(). The returned object stays with the caller, who has to delete it, and the registry
// only refers to it.
TEST(ApiRegistry, DefinitionFileRegistersAndOwnsItsItems) {
    RegistryReset reset;
    testsupport::TempDir dir;
    const std::string path = dir.write(
        "a.plugin",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plug-in plug-in-id=\"file.a\" api-version=\"1\" plug-in-version=\"3\" group=\"net\" sort-order=\"2\">\n"
        "  <target-executable path=\"/opt/a/run\" autorun=\"2\"/>\n"
        "  <label><text lang=\"en\">Netz &amp; Mehr</text></label>\n"
        "  <initial-menu-items><menu-item id=\"i\"><label><text>I</text></label></menu-item></initial-menu-items>\n"
        "</plug-in>\n");
    QStringList errors;
    bool ok = false;
    std::unique_ptr<xmlObject> first(NParser::parseXML(QString::fromStdString(path), errors, &ok));
    ASSERT_TRUE(ok) << errors.join("\n").toStdString();
    // The description covers the parsed fields in one string. The entity in the label is decoded
    // to a plain ampersand, a text without a lang attribute shows ~ as its language, and sort=1
    // appears without any such attribute in the file, as sortmenuitems starts as true.
    EXPECT_EQ(describe(first.get()).toStdString(),
              "plugin pid='file.a' api='1' ver='3' target('/opt/a/run' autorun='2') label=['en':'Netz & Mehr'] sort=1 "
              "group='net' order='2' items=[item(owner='file.a' id='i' desc=~ en=1 ch=0 ca=0 grp='' label=[~:'I'])]");
    auto* firstDefinition = dynamic_cast<plugin*>(first.get());
    EXPECT_EQ(findPlugin("file.a"), firstDefinition);
    EXPECT_EQ(firstDefinition->initialMenuItems.first()->parentPlugin.data(), firstDefinition);

    // Reading the file again: the new definition takes the id, and its items
    // refer to it, not to the earlier one, so dropping that one leaves no
    // item pointing at a destroyed definition.
    std::unique_ptr<xmlObject> second(NParser::parseXML(QString::fromStdString(path), errors, &ok));
    ASSERT_TRUE(ok);
    auto* secondDefinition = dynamic_cast<plugin*>(second.get());
    EXPECT_EQ(secondDefinition->initialMenuItems.first()->parentPlugin.data(), secondDefinition);
    first.reset();
    // Destroying the first definition has removed the shared id from the registry, but the item
    // keeps the link it got while parsing. Reading pluginId through that link needs the second
    // definition to be alive, which its unique_ptr ensures.
    EXPECT_EQ(secondDefinition->initialMenuItems.first()->parentPlugin->pluginId, "file.a");

    errors.clear();
    // This name is never written to the folder, so opening it must fail. The message quotes the
    // full path as it was passed in.
    const QString absent = QString::fromStdString(dir.file("absent.plugin"));
    EXPECT_EQ(NParser::parseXML(absent, errors, &ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, QStringList{QString("Could not open '%1' for reading.").arg(absent)});

    errors.clear();
    // The closing tag on the third line does not match the open <oops>, so the parser stops there.
    // The check covers the line number 3 and leaves the column open.
    const std::string broken = dir.write("broken.plugin", "<?xml version=\"1.0\"?>\n<plug-in>\n<oops></plug-in>\n");
    EXPECT_EQ(NParser::parseXML(QString::fromStdString(broken), errors, &ok), nullptr);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors.first().startsWith(QString("Error Loading plug-in file '%1' (3,").arg(QString::fromStdString(broken))))
        << errors.first().toStdString();
}

// Parsed children are held by shared pointers, so deleting the parent frees just those that nobody
// else holds. The title and button are watched through weak pointers, which do not keep them
// alive, while the body has a second strong owner and must survive with its texts.
TEST(ApiOwnership, ChildrenLiveAsLongAsTheirLastOwner) {
    QStringList errors;
    bool ok = false;
    // With an empty file name the document comes from the second argument, so no file is needed.
    std::unique_ptr<xmlObject> object(NParser::parseXML(
        QString(),
        "<?xml version=\"1.0\"?><message-box plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"><title><text>T</text>"
        "</title><body><text>B</text></body><buttons><button button-type=\"ok\"><label><text>OK</text></label>"
        "</button></buttons></message-box>",
        errors, &ok));
    ASSERT_TRUE(ok);
    auto* box = dynamic_cast<messageBox*>(object.get());
    QWeakPointer<parameterizableText> title = box->title;
    QWeakPointer<dlgButton> button = box->buttons.first();
    QSharedPointer<parameterizableText> keptBody = box->body;
    object.reset();
    EXPECT_TRUE(title.isNull());
    EXPECT_TRUE(button.isNull());
    ASSERT_FALSE(keptBody.isNull());
    EXPECT_EQ(keptBody->texts.first()->text, "B");

    // A setter replaces and releases the earlier child.
    alert a;
    // The setter takes ownership of the raw pointer, so the test never deletes it. Passing nullptr
    // later drops the last strong reference, which the weak pointer shows.
    a.set_message(new parameterizableText);
    QWeakPointer<parameterizableText> old = a.message;
    a.set_message(nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(a.message.isNull());
}

// A deep copy must equal its source in content and share no object with it. The test compares
// descriptions for the first part, and addresses at three levels (item, label and child item) for
// the second.
TEST(ApiCopies, DeepCopiesAreEqualAndIndependent) {
    RegistryReset reset;
    QStringList errors;
    bool ok = false;
    std::unique_ptr<xmlObject> source(NParser::parseXML(
        QString(),
        "<?xml version=\"1.0\"?><modify plug-in-id=\"copy.p\" message-id=\"m\"><item id=\"a\" checked=\"1\" "
        "menu-group=\"g\"><label><text lang=\"en\">A %1</text><text lang=\"de\">Ä %1</text><parameters><parameter>"
        "<text>x</text></parameter></parameters></label><left-graphic><path>/l</path></left-graphic><children>"
        "<menu-item id=\"b\"><label><text>B</text></label></menu-item></children></item></modify>",
        errors, &ok));
    ASSERT_TRUE(ok);
    auto* m = dynamic_cast<modify*>(source.get());

    // The owner is registered only after parsing, and this order matters: the source items were
    // built while the id was unknown and have no parent, whereas the copies are built afterwards
    // and find it.
    plugin owner;
    owner.pluginId = "copy.p";
    addPlugin(&owner);

    QSharedPointer<menuitem> copy = NParser::copyMenuItem(m->item);
    // The two descriptions match although only the copy has a parent, so this comparison says
    // nothing about that link. It is checked separately below.
    EXPECT_EQ(apitest::describeItem(copy), apitest::describeItem(m->item));
    EXPECT_NE(copy.data(), m->item.data());
    EXPECT_NE(copy->label.data(), m->item->label.data());
    EXPECT_NE(copy->children.first().data(), m->item->children.first().data());
    // The copy looks its owner up again.
    EXPECT_TRUE(m->item->parentPlugin.isNull());
    EXPECT_EQ(copy->parentPlugin.data(), &owner);
    EXPECT_EQ(copy->children.first()->parentPlugin.data(), &owner);
    // Writing to the source after copying would show through if the label texts were shared. The
    // copy still reads "A %1", with its placeholder unfilled.
    m->item->label->texts.first()->text = "changed";
    EXPECT_EQ(copy->label->texts.first()->text, "A %1");

    // Null input gives a null result in each of these copy functions, so callers can pass optional
    // children without a test of their own.
    EXPECT_TRUE(NParser::copyMenuItem({}).isNull());
    EXPECT_EQ(NParser::copyLabels(nullptr), nullptr);
    EXPECT_TRUE(NParser::copyPath({}).isNull());
    // Of the two entries one is null and is skipped, so the copied list has size 1. Indexes in the
    // copy may therefore differ from those in the source.
    QSharedPointerList<localizedtextText> withNull;
    withNull.append(QSharedPointer<localizedtextText>());
    withNull.append(QSharedPointer<localizedtextText>::create());
    EXPECT_EQ(NParser::copyTextList(withNull).size(), 1);
    // The owner lives on the stack, so the registry entry is taken out before that object goes
    // away.
    removePlugin(&owner);
}

TEST(ApiCopies, UpdateItemsAndLists) {
    // The type has to be spelled out, because nullptr gives the template nothing to deduce it
    // from.
    EXPECT_EQ(NParser::copyUpdateItem<appUpdateItem>(nullptr), nullptr);
    QStringList errors;
    bool ok = false;
    // The list holds two plug-in updates and one firmware update but no application update, so the
    // copy is tested with filled and missing members together.
    std::unique_ptr<xmlObject> source(NParser::parseXML(
        QString(),
        "<?xml version=\"1.0\"?><set-update-list plug-in-id=\"p\" message-id=\"m\" user-requested=\"1\">"
        "<plugin_update url=\"u1\" id=\"1\" label=\"L1\" version=\"1\" severity=\"3\"/>"
        "<plugin_update url=\"u2\" id=\"2\" label=\"L2\" version=\"2\" signature=\"s\"/>"
        "<firmware_update url=\"f\" id=\"f\" label=\"F\" version=\"9\" arguments=\"-a\" description=\"d\"/>"
        "</set-update-list>",
        errors, &ok));
    ASSERT_TRUE(ok);
    auto* list = dynamic_cast<setupdatelist*>(source.get());
    std::unique_ptr<setupdatelist> copy(NParser::copySetUpdateList(list));
    EXPECT_EQ(describe(copy.get()), describe(list));
    EXPECT_NE(copy->firmwareUpdate.data(), list->firmwareUpdate.data());
    EXPECT_TRUE(copy->appUpdate.isNull());

    // The copy is a new object that belongs to the caller, hence the unique_ptr. The source item
    // stays with the list.
    std::unique_ptr<firmwareUpdateItem> single(NParser::copyUpdateItem(list->firmwareUpdate.data()));
    EXPECT_EQ(apitest::describeUpdate(single.get()), apitest::describeUpdate(list->firmwareUpdate.data()));
    EXPECT_NE(dynamic_cast<firmwareUpdateItem*>(single.get()), nullptr);
    EXPECT_EQ(NParser::copySetUpdateList(nullptr), nullptr);
}

}  // namespace

namespace {

// The required flag acts on two levels. If the list element is absent, the error names it and its
// owner. If it is present but empty, the error names the missing 'menu-item' inside it. When the
// list is optional, both cases give no items, no error and success.
TEST(ApiMenus, RequiredMenuListForms) {
    QDomDocument document;
    ASSERT_TRUE(
        document.setContent(QStringLiteral("<owner><empty/><list><menu-item id=\"a\"><label><text>A</text>"
                                           "</label></menu-item></list></owner>")));
    const QDomElement owner = document.documentElement();
    const struct {
        const char* name;
        bool required;
        int items;
        bool ok;
        const char* error;
    } cases[] = {
        {"absent", false, 0, true, nullptr},
        {"absent", true, 0, false, "Missing Element 'absent' on Element: 'owner'"},
        {"empty", false, 0, true, nullptr},
        {"empty", true, 0, false, "Missing Element 'menu-item' on Element: 'empty'"},
        {"list", true, 1, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.required ? " required" : " optional"));
        QStringList errors;
        // Set to the opposite of the expected result, so the call has to write the flag in each
        // row.
        bool ok = !c.ok;
        const auto items = NParser::loadNamedMenu("p", owner, c.name, errors, c.required, &ok);
        EXPECT_EQ(items.size(), c.items);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(errors, c.error ? QStringList{QString::fromLatin1(c.error)} : QStringList{});
    }
}

}  // namespace

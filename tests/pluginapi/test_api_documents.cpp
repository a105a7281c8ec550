// Documents of the host's plug-in API, each given as raw bytes, against the
// object they must give or the exact lines they must add to the error list.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>
#include <string>
#include <vector>

#include "pluginapi/NParser.h"
#include "tests/pluginapi/ApiDescribe.h"

using namespace plugin_api_definition;
using apitest::describe;

namespace {

#define DECL "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
// The argument must be a string literal, since it is joined with its neighbours. The language is
// fixed as en-us, so each use shows up as ['en-us':'...'] in the expected text.
#define LABEL(t) "<label><text lang=\"en-us\">" t "</text></label>"

// One document with everything it must lead to. The error lines have to match in number and order,
// and ok is the flag the parser must report. A document can give an object and still add a line,
// so lines and ok are separate.
struct DocCase {
    const char* name;
    std::string bytes;
    const char* expected;            // description of the object, "null" for none
    std::vector<const char*> lines;  // exact lines; "re:" starts a pattern
    bool ok;
};

// The parser's wording for a missing attribute, kept as a pattern for tests that build the line
// from a tag name.
const char* kMissing = "Missing attribute '%1' on Element: '%2'";

// Passing both values in a single arg() call fills %1 and %2 in one go, so a percent sign inside
// the first value would not be replaced again.
QString missing(const char* attribute, const char* element) {
    return QString::fromLatin1(kMissing).arg(QLatin1String(attribute), QLatin1String(element));
}

// Messages that consist of attributes alone. Loading stops at the first missing attribute, so
// <hello api-version="2"/> reports plug-in-id and says nothing of message-id. The order of the
// checks differs by type: hello starts with plug-in-id, while update-firmware-started and
// set-manager-plugin start with message-id.
std::vector<DocCase> attributeOnlyCases() {
    // Numbers are checked in two steps. "12a" and 4294967296 cannot be read as a 32-bit number and
    // get the "positive integer" line; -1 can be read and then fails the minimum of 0. The largest
    // accepted value is 2147483647. A root that is unknown or written in another case gives no
    // object, no error line and a false flag, and an empty attribute value counts as present.
    return {
        {"hello",
         DECL "<hello plug-in-id=\"p1\" message-id=\"m1\" api-version=\"2\"/>",
         "hello pid='p1' mid='m1' desc=~ api='2'",
         {},
         true},
        {"hello keeps api-version as written",
         DECL "<hello plug-in-id=\"p1\" message-id=\"m1\" description=\"d\" api-version=\"v2.0\"/>",
         "hello pid='p1' mid='m1' desc='d' api='v2.0'",
         {},
         true},
        {"root in another case is silent",
         DECL "<Hello plug-in-id=\"p1\" message-id=\"m1\" api-version=\"2\"/>",
         "null",
         {},
         false},
        {"first missing attribute only",
         DECL "<hello api-version=\"2\"/>",
         "null",
         {"Missing attribute 'plug-in-id' on Element: 'hello'"},
         false},
        {"missing later attribute",
         DECL "<hello plug-in-id=\"p\" message-id=\"m\"/>",
         "null",
         {"Missing attribute 'api-version' on Element: 'hello'"},
         false},
        {"empty value is present",
         DECL "<hello plug-in-id=\"\" message-id=\"m\" api-version=\"1\"/>",
         "hello pid='' mid='m' desc=~ api='1'",
         {},
         true},
        {"language",
         DECL "<language plug-in-id=\"p\" message-id=\"m\" lang=\"de-DE\"/>",
         "language pid='p' mid='m' desc=~ lang='de-DE'",
         {},
         true},
        {"language without lang",
         DECL "<language plug-in-id=\"p\" message-id=\"m\"/>",
         "null",
         {"Missing attribute 'lang' on Element: 'language'"},
         false},
        {"exit",
         DECL "<exit plug-in-id=\"p\" message-id=\"m\" description=\"bye\"/>",
         "exit pid='p' mid='m' desc='bye'",
         {},
         true},
        {"action",
         DECL "<action plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"/>",
         "action pid='p' mid='m' desc=~ item='i'",
         {},
         true},
        {"action without item-id",
         DECL "<action plug-in-id=\"p\" message-id=\"m\"/>",
         "null",
         {"Missing attribute 'item-id' on Element: 'action'"},
         false},
        {"response",
         DECL "<response plug-in-id=\"p\" message-id=\"m\" result=\"200\"/>",
         "response pid='p' mid='m' desc=~ result='200'",
         {},
         true},
        {"button-pressed",
         DECL "<button-pressed plug-in-id=\"p\" message-id=\"m\" button-pressed=\"ok\"/>",
         "buttonPressed pid='p' mid='m' desc=~ pressed='ok'",
         {},
         true},
        {"button-pressed without its value",
         DECL "<button-pressed plug-in-id=\"p\" message-id=\"m\"/>",
         "null",
         {"Missing attribute 'button-pressed' on Element: 'button-pressed'"},
         false},
        {"setstatusicon",
         DECL "<setstatusicon plug-in-id=\"p\" message-id=\"m\" path=\"/i.png\" description=\"x\"/>",
         "setstatusicon pid='p' mid='m' path='/i.png'",
         {},
         true},
        {"getstatusicon",
         DECL "<getstatusicon plug-in-id=\"p\" message-id=\"m\"/>",
         "getstatusicon pid='p' mid='m'",
         {},
         true},
        {"remove",
         DECL "<remove plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"/>",
         "remove pid='p' mid='m' desc=~ item='i'",
         {},
         true},
        {"clearall", DECL "<clearall plug-in-id=\"p\" message-id=\"m\"/>", "clearall pid='p' mid='m' desc=~", {}, true},
        {"getmenus", DECL "<getmenus plug-in-id=\"p\" message-id=\"m\"/>", "getmenus pid='p' mid='m' desc=~", {}, true},
        {"resetmenu", DECL "<resetmenu plug-in-id=\"p\" message-id=\"m\"/>", "resetmenu pid='p' mid='m'", {}, true},
        {"getpluginslist",
         DECL "<getpluginslist plug-in-id=\"p\" message-id=\"m\"/>",
         "getpluginslist pid='p' mid='m'",
         {},
         true},
        {"update-firmware",
         DECL "<update-firmware plug-in-id=\"p\" message-id=\"m\" local-path=\"/fw.bin\"/>",
         "updateFirmware pid='p' mid='m' local='/fw.bin'",
         {},
         true},
        {"update-firmware without local-path",
         DECL "<update-firmware plug-in-id=\"p\" message-id=\"m\"/>",
         "null",
         {"Missing attribute 'local-path' on Element: 'update-firmware'"},
         false},
        {"update-firmware-started",
         DECL "<update-firmware-started plug-in-id=\"p\" message-id=\"m\" seconds=\"90\"/>",
         "updateFirmwareStarted pid='p' mid='m' seconds=90",
         {},
         true},
        {"update-firmware-started largest",
         DECL "<update-firmware-started plug-in-id=\"p\" message-id=\"m\" seconds=\"2147483647\"/>",
         "updateFirmwareStarted pid='p' mid='m' seconds=2147483647",
         {},
         true},
        {"seconds below minimum",
         DECL "<update-firmware-started plug-in-id=\"p\" message-id=\"m\" seconds=\"-1\"/>",
         "null",
         {"Invalid attribute value '-1' for 'seconds' on Element: 'update-firmware-started'.  Spec requires a minimum "
          "value of '0'"},
         false},
        {"seconds with a letter",
         DECL "<update-firmware-started plug-in-id=\"p\" message-id=\"m\" seconds=\"12a\"/>",
         "null",
         {"Invalid attribute value '12a' for 'seconds' on Element: 'update-firmware-started'.  Spec requires a "
          "positive integer"},
         false},
        {"seconds beyond 32 bits",
         DECL "<update-firmware-started plug-in-id=\"p\" message-id=\"m\" seconds=\"4294967296\"/>",
         "null",
         {"Invalid attribute value '4294967296' for 'seconds' on Element: 'update-firmware-started'.  Spec requires a "
          "positive integer"},
         false},
        {"message-id checked before plug-in-id",
         DECL "<update-firmware-started seconds=\"1\"/>",
         "null",
         {"Missing attribute 'message-id' on Element: 'update-firmware-started'"},
         false},
        {"update-firmware-failed keeps code as text",
         DECL "<update-firmware-failed plug-in-id=\"p\" message-id=\"m\" code=\"007\"/>",
         "updateFirmwareFailed pid='p' mid='m' code='007'",
         {},
         true},
        {"update-firmware-failed code negative",
         DECL "<update-firmware-failed plug-in-id=\"p\" message-id=\"m\" code=\"-3\"/>",
         "null",
         {"Invalid attribute value '-3' for 'code' on Element: 'update-firmware-failed'.  Spec requires a minimum "
          "value of '0'"},
         false},
        {"set-manager-plugin",
         DECL "<set-manager-plugin plug-in-id=\"p\" message-id=\"m\"/>",
         "setManagerPlugin pid='p' mid='m'",
         {},
         true},
        {"set-manager-plugin checks message-id first",
         DECL "<set-manager-plugin/>",
         "null",
         {"Missing attribute 'message-id' on Element: 'set-manager-plugin'"},
         false},
        {"unknown root", DECL "<goodbye plug-in-id=\"p\" message-id=\"m\"/>", "null", {}, false},
        {"not well-formed",
         DECL "<hello plug-in-id=\"p\"></goodbye>",
         "null",
         {"re:^Error Loading plug-in file '' \\(1,\\d+\\): .+"},
         false},
        {"non-ASCII values survive",
         DECL "<exit plug-in-id=\"p\" message-id=\"m\" description=\"Grüße &amp; ☃\"/>",
         "exit pid='p' mid='m' desc='Grüße & ☃'",
         {},
         true},
    };
}

// Messages that carry menu items. The owner of an item is not written in the item itself; it comes
// from the plug-in-id of the message and is handed down to nested children, so "c21" two levels
// down is owned by 'p' as well.
std::vector<DocCase> menuCases() {
    // An item with attributes and label as the daemon sends them, used by the two add rows so that
    // they differ in parent-id alone.
    const std::string daemonItem = "<item enabled=\"1\" id=\"i1\" description=\"Scan\">" LABEL("Scan") "</item>";
    // The rows also fix the defaults: an item is enabled, unchecked, not checkable and has an
    // empty group. Boolean words are read without regard to case for "FALSE", and "yes" counts as
    // true. Without insert-before-id the text is '' while a missing parent-id stays null. An
    // unknown attribute and a separator between menu items are passed over, but one nested item
    // without an id drops the whole message. In a menu message the item element is just a wrapper
    // around the menu-item entries and may be empty or missing.
    return {
        {"add as the daemon writes it",
         DECL "<add message-id=\"m\" plug-in-id=\"p\">" + daemonItem + "</add>",
         "add pid='p' mid='m' desc=~ parent=~ item(owner='p' id='i1' desc='Scan' en=1 ch=0 ca=0 grp='' "
         "label=['en-us':'Scan'])",
         {},
         true},
        {"add with parent",
         DECL "<add message-id=\"m\" plug-in-id=\"p\" parent-id=\"top\">" + daemonItem + "</add>",
         "add pid='p' mid='m' desc=~ parent='top' item(owner='p' id='i1' desc='Scan' en=1 ch=0 ca=0 grp='' "
         "label=['en-us':'Scan'])",
         {},
         true},
        {"add without item",
         DECL "<add message-id=\"m\" plug-in-id=\"p\"/>",
         "null",
         {"Missing attribute 'id' on Element: ''"},
         false},
        {"item flags and group",
         DECL "<modify plug-in-id=\"p\" message-id=\"m\"><item id=\"a\" enabled=\"FALSE\" checked=\"yes\" "
              "checkable=\"1\" menu-group=\"g\" colour=\"red\">" LABEL("A") "</item></modify>",
         "modify pid='p' mid='m' desc=~ item(owner='p' id='a' desc=~ en=0 ch=1 ca=1 grp='g' label=['en-us':'A'])",
         {},
         true},
        {"item without label",
         DECL "<modify plug-in-id=\"p\" message-id=\"m\"><item id=\"a\"/></modify>",
         "null",
         {"Missing Element 'label' on Element: 'item'"},
         false},
        {"insert defaults",
         DECL "<insert plug-in-id=\"p\" message-id=\"m\"><item id=\"a\">" LABEL("A") "</item></insert>",
         "insert pid='p' mid='m' desc=~ parent=~ before='' item(owner='p' id='a' desc=~ en=1 ch=0 ca=0 grp='' "
         "label=['en-us':'A'])",
         {},
         true},
        {"insert before",
         DECL "<insert plug-in-id=\"p\" message-id=\"m\" parent-id=\"x\" insert-before-id=\"b\"><item id=\"a\">" LABEL(
             "A") "</item></insert>",
         "insert pid='p' mid='m' desc=~ parent='x' before='b' item(owner='p' id='a' desc=~ en=1 ch=0 ca=0 grp='' "
         "label=['en-us':'A'])",
         {},
         true},
        {"nested menus in order",
         DECL
         "<modify plug-in-id=\"p\" message-id=\"m\"><item id=\"top\">" LABEL("Top") "<children><menu-item "
                                                                                    "id=\"c1\">" LABEL(
                                                                                        "One") "</menu-item><separator/"
                                                                                               ">"
                                                                                               "<menu-item id=\"c2\" "
                                                                                               "enabled=\"0\">" LABEL(
                                                                                                   "Two") "<children><"
                                                                                                          "menu-item "
                                                                                                          "id="
                                                                                                          "\"c21\""
                                                                                                          ">" LABEL("De"
                                                                                                                    "e"
                                                                                                                    "p") "</menu-item></children></menu-item>"
                                                                                                                         "</children></item></modify>",
         "modify pid='p' mid='m' desc=~ item(owner='p' id='top' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'Top'] "
         "children=[item(owner='p' id='c1' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'One']),"
         "item(owner='p' id='c2' desc=~ en=0 ch=0 ca=0 grp='' label=['en-us':'Two'] "
         "children=[item(owner='p' id='c21' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'Deep'])])])",
         {},
         true},
        {"nested item without id fails the whole message",
         DECL "<modify plug-in-id=\"p\" message-id=\"m\"><item id=\"top\">" LABEL(
             "Top") "<children><menu-item id=\"c1\">" LABEL("One") "</menu-item><menu-item>" LABEL("Two") "</"
                                                                                                          "menu-item></"
                                                                                                          "children></"
                                                                                                          "item></"
                                                                                                          "modify>",
         "null",
         {"Missing attribute 'id' on Element: 'menu-item'"},
         false},
        {"graphics with languages",
         DECL "<add plug-in-id=\"p\" message-id=\"m\"><item id=\"a\">" LABEL(
             "A") "<left-graphic><path lang=\"en\">/l-en.png</path><path lang=\"de\">/l-de.png</path></left-graphic>"
                  "<right-graphic><path>/r.png</path></right-graphic></item></add>",
         "add pid='p' mid='m' desc=~ parent=~ item(owner='p' id='a' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'A'] "
         "left=['en':'/l-en.png','de':'/l-de.png'] right=[~:'/r.png'])",
         {},
         true},
        {"two graphics paths need lang",
         DECL "<add plug-in-id=\"p\" message-id=\"m\"><item id=\"a\">" LABEL(
             "A") "<left-graphic><path lang=\"en\">/1</path><path>/2</path></left-graphic></item></add>",
         "null",
         {"Missing attribute 'lang' on Element: 'path'"},
         false},
        {"graphics paths in one language twice",
         DECL "<add plug-in-id=\"p\" message-id=\"m\"><item id=\"a\">" LABEL(
             "A") "<right-graphic><path lang=\"en\">/1</path><path lang=\"en\">/2</path></right-graphic></item></add>",
         "null",
         {"Languages must be unique 'en' is already in use on Element 'item'"},
         false},
        {"menu with items",
         DECL "<menu plug-in-id=\"p\" message-id=\"m\" parent-id=\"x\"><item><menu-item id=\"a\">" LABEL(
             "A") "</menu-item><menu-item id=\"b\">" LABEL("B") "</menu-item></item></menu>",
         "menu pid='p' mid='m' desc=~ parent='x' [item(owner='p' id='a' desc=~ en=1 ch=0 ca=0 grp='' "
         "label=['en-us':'A']),"
         "item(owner='p' id='b' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'B'])]",
         {},
         true},
        {"menu with empty list",
         DECL "<menu plug-in-id=\"p\" message-id=\"m\"><item/></menu>",
         "menu pid='p' mid='m' desc=~ parent=~ []",
         {},
         true},
        {"menu without list",
         DECL "<menu plug-in-id=\"p\" message-id=\"m\"/>",
         "menu pid='p' mid='m' desc=~ parent=~ []",
         {},
         true},
    };
}

// Messages built around labels, that is, texts in one or more languages, followed by the status
// icon animation. The alert rows examine the label rules, since an alert needs little else.
std::vector<DocCase> labelCases() {
    // Puts a message element into an alert that has all its attributes, so that any error of a row
    // comes from the label. The std::string is needed because the argument is not a literal.
    auto alertWith = [](const std::string& message) {
        return std::string(DECL "<alert plug-in-id=\"p\" message-id=\"m\" item-id=\"i\">") + message + "</alert>";
    };
    // A single text may leave out its language; as soon as there are two, each needs one, and no
    // language may occur twice. The comparison is exact, so en-us and en-US are two languages. An
    // error names the enclosing element and not the text: 'alert' for the message, 'parameters'
    // for a parameter. A label without texts adds a line but still counts, so the alert loads with
    // message=[]. In the message-box without a body this gives two lines: one for the empty title,
    // then the one that makes the load fail.
    return {
        {"alert as the daemon writes it",
         alertWith("<message><text lang=\"en-us\">Done</text></message>"),
         "alert pid='p' mid='m' desc=~ item='i' message=['en-us':'Done']",
         {},
         true},
        {"one text without lang",
         alertWith("<message><text>Hi</text></message>"),
         "alert pid='p' mid='m' desc=~ item='i' message=[~:'Hi']",
         {},
         true},
        {"two texts, one without lang",
         alertWith("<message><text lang=\"en\">Hi</text><text>Hallo</text></message>"),
         "null",
         {"Missing attribute 'lang' on Element: 'text'"},
         false},
        {"languages compared exactly",
         alertWith("<message><text lang=\"en-us\">a</text><text lang=\"en-US\">b</text></message>"),
         "alert pid='p' mid='m' desc=~ item='i' message=['en-us':'a','en-US':'b']",
         {},
         true},
        {"language repeated",
         alertWith("<message><text lang=\"en-us\">a</text><text lang=\"en-us\">b</text></message>"),
         "null",
         {"Languages must be unique 'en-us' is already in use on Element 'alert'"},
         false},
        {"label without texts still counts",
         alertWith("<message/>"),
         "alert pid='p' mid='m' desc=~ item='i' message=[]",
         {"Missing Element 'text' on Element: 'alert'"},
         true},
        {"alert without message and attributes",
         DECL "<alert item-id=\"i\"/>",
         "null",
         {"Missing Element 'message' on Element: 'alert'"},
         false},
        {"parameters in order",
         alertWith("<message><text lang=\"en\">Use %1% of %2</text><parameters><parameter><text>A</text></parameter>"
                   "<parameter><text lang=\"en\">B</text><text lang=\"de\">Be</text></parameter><parameter/>"
                   "</parameters></message>"),
         "alert pid='p' mid='m' desc=~ item='i' message=['en':'Use %1% of %2']%[~:'A']%['en':'B','de':'Be']%[]",
         {},
         true},
        {"parameter with a repeated language",
         alertWith("<message><text>x</text><parameters><parameter><text lang=\"en\">A</text><text lang=\"en\">B</text>"
                   "</parameter></parameters></message>"),
         "null",
         {"Languages must be unique 'en' is already in use on Element 'parameters'"},
         false},
        {"CDATA text",
         alertWith("<message><text><![CDATA[<b>bold</b> & more]]></text></message>"),
         "alert pid='p' mid='m' desc=~ item='i' message=[~:'<b>bold</b> & more']",
         {},
         true},
        {"text after a child element",
         alertWith("<message><text><i>a</i>b</text></message>"),
         "alert pid='p' mid='m' desc=~ item='i' message=[~:'ab']",
         {},
         true},
        {"message-box with buttons",
         DECL "<message-box plug-in-id=\"p\" message-id=\"m\" item-id=\"i\" center-buttons=\"1\">"
              "<title><text>T</text></title><body><text>B</text></body><buttons>"
              "<button button-type=\"ok\" url=\"http://127.0.0.1/\">" LABEL(
                  "OK") "</button>"
                        "<button button-type=\"cancel\">" LABEL("Cancel") "</button></buttons></message-box>",
         "messageBox pid='p' mid='m' desc=~ item='i' title=[~:'T'] body=[~:'B'] center=1 buttons=["
         "button(['en-us':'OK'] url='http://127.0.0.1/' type='ok'),button(['en-us':'Cancel'] url=~ type='cancel')]",
         {},
         true},
        {"message-box defaults",
         DECL "<message-box plug-in-id=\"p\" message-id=\"m\" item-id=\"i\" center-buttons=\"0\">"
              "<title><text>T</text></title><body><text>B</text></body></message-box>",
         "messageBox pid='p' mid='m' desc=~ item='i' title=[~:'T'] body=[~:'B'] center=0 buttons=[]",
         {},
         true},
        {"message-box second button without type",
         DECL "<message-box plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"><title><text>T</text></title>"
              "<body><text>B</text></body><buttons><button button-type=\"ok\">" LABEL(
                  "OK") "</button>"
                        "<button>" LABEL("X") "</button></buttons></message-box>",
         "null",
         {"Missing attribute 'button-type' on Element: 'button'"},
         false},
        {"message-box without body",
         DECL "<message-box plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"><title/></message-box>",
         "null",
         {"Missing Element 'text' on Element: 'message-box'", "Missing Element 'body' on Element: 'message-box'"},
         false},
        {"settooltip in two languages",
         DECL "<settooltip message-id=\"m\" plug-in-id=\"p\"><message><text lang=\"en\">Tip</text>"
              "<text lang=\"fr\">Astuce</text></message></settooltip>",
         "settooltip pid='p' mid='m' text=['en':'Tip','fr':'Astuce']",
         {},
         true},
        {"settooltip with one language twice",
         DECL "<settooltip message-id=\"m\" plug-in-id=\"p\"><message><text lang=\"en\">a</text>"
              "<text lang=\"en\">b</text></message></settooltip>",
         "null",
         {"Languages must be unique 'en' is already in use on Element 'settooltip'"},
         false},
        {"setstatusiconanimate defaults",
         DECL
         "<setstatusiconanimate plug-in-id=\"p\" message-id=\"m\"><path lang=\"x\">/1.png</path><path>/2.png</path>"
         "<path>/3.png</path></setstatusiconanimate>",
         "setstatusiconanimate pid='p' mid='m' paths=[/1.png,/2.png,/3.png] animate=10000 frame=100",
         {},
         true},
        {"setstatusiconanimate durations",
         DECL "<setstatusiconanimate plug-in-id=\"p\" message-id=\"m\" animate-duration=\"0\" frame-duration=\"40\">"
              "<path>/1.png</path></setstatusiconanimate>",
         "setstatusiconanimate pid='p' mid='m' paths=[/1.png] animate=0 frame=40",
         {},
         true},
        {"setstatusiconanimate negative frame",
         DECL "<setstatusiconanimate plug-in-id=\"p\" message-id=\"m\" frame-duration=\"-5\"><path>/1.png</path>"
              "</setstatusiconanimate>",
         "null",
         {"Invalid attribute value '-5' for 'frame-duration' on Element: 'setstatusiconanimate'.  Spec requires a "
          "minimum value of '0'"},
         false},
        {"setstatusiconanimate without paths",
         DECL "<setstatusiconanimate plug-in-id=\"p\" message-id=\"m\"/>",
         "null",
         {"Missing Element 'paths' on Element: 'setstatusiconanimate'"},
         false},
    };
}

// Messages that list plug-ins or updates. One bad entry drops the whole list: the second plug-in
// without a label leaves no object, although the first entry was complete.
std::vector<DocCase> listCases() {
    // The attributes of a complete update entry. The rows place them into an entry of any kind and
    // may add a severity behind them; without one the severity is 0.
    const std::string upd = "url=\"http://127.0.0.1/u\" id=\"u1\" label=\"L\" version=\"2\"";
    // Plug-in updates may be repeated, while the application and the firmware may have one entry
    // each. The second app_update without a url reports the missing url and not the excess entry,
    // so an entry is loaded before its number is checked. An entry of unknown kind fails the
    // message without an error line, but an XML comment between entries does no harm.
    return {
        {"pluginslist without entries",
         DECL "<pluginslist plug-in-id=\"p\" message-id=\"m\"/>",
         "pluginslist pid='p' mid='m' []",
         {},
         true},
        {"pluginslist with three entries",
         DECL
         "<pluginslist plug-in-id=\"p\" message-id=\"m\"><plug-ins>"
         "<plug-in plug-in-id=\"a\" label=\"A\" api-version=\"1\" plug-in-version=\"1.0\"/>"
         "<plug-in plug-in-id=\"b\" label=\"B\" api-version=\"2\" plug-in-version=\"2.0\"/>"
         "<plug-in plug-in-id=\"c\" label=\"C\" api-version=\"3\" plug-in-version=\"3.0\"/></plug-ins></pluginslist>",
         "pluginslist pid='p' mid='m' [entry('a' 'A' '1' '1.0'),entry('b' 'B' '2' '2.0'),entry('c' 'C' '3' '3.0')]",
         {},
         true},
        {"pluginslist second entry without label",
         DECL "<pluginslist plug-in-id=\"p\" message-id=\"m\"><plug-ins>"
              "<plug-in plug-in-id=\"a\" label=\"A\" api-version=\"1\" plug-in-version=\"1.0\"/>"
              "<plug-in plug-in-id=\"b\" api-version=\"2\" plug-in-version=\"2.0\"/></plug-ins></pluginslist>",
         "null",
         {"Missing attribute 'label' on Element: 'plug-in'"},
         false},
        {"set-update-list entries",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\" user-requested=\"1\">"
              "<plugin_update " +
             upd +
             " severity=\"7\"/><!-- note --><plugin_update url=\"u2\" id=\"i2\" label=\"L2\" "
             "version=\"3\" description=\"d\" arguments=\"-x\" signature=\"s\"/><app_update " +
             upd + "/></set-update-list>",
         "setupdatelist pid='p' mid='m' user=1 plugins=[upd(url='http://127.0.0.1/u' id='u1' label='L' ver='2' desc=~ "
         "args=~ sig=~ sev=7),upd(url='u2' id='i2' label='L2' ver='3' desc='d' args='-x' sig='s' sev=0)] "
         "app=upd(url='http://127.0.0.1/u' id='u1' label='L' ver='2' desc=~ args=~ sig=~ sev=0) firmware=none",
         {},
         true},
        {"set-update-list empty",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\"/>",
         "setupdatelist pid='p' mid='m' user=0 plugins=[] app=none firmware=none",
         {},
         true},
        {"set-update-list firmware entry",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\" user-requested=\"false\"><firmware_update " + upd +
             "/></set-update-list>",
         "setupdatelist pid='p' mid='m' user=0 plugins=[] app=none firmware=upd(url='http://127.0.0.1/u' id='u1' "
         "label='L' ver='2' desc=~ args=~ sig=~ sev=0)",
         {},
         true},
        {"two app updates",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\"><app_update " + upd + "/><app_update " + upd +
             "/></set-update-list>",
         "null",
         {"only 1 app_update is allowed"},
         false},
        {"two firmware updates",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\"><firmware_update " + upd + "/><firmware_update " +
             upd + "/></set-update-list>",
         "null",
         {"only 1 firmware_update is allowed"},
         false},
        {"second app update without url",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\"><app_update " + upd +
             "/><app_update id=\"x\" label=\"L\" version=\"1\"/></set-update-list>",
         "null",
         {"Missing attribute 'url' on Element: 'app_update'"},
         false},
        {"unknown update entry",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\"><os_update " + upd + "/></set-update-list>",
         "null",
         {},
         false},
        {"negative severity",
         DECL "<set-update-list plug-in-id=\"p\" message-id=\"m\"><plugin_update " + upd +
             " severity=\"-1\"/></set-update-list>",
         "null",
         {"Invalid attribute value '-1' for 'severity' on Element: 'plugin_update'.  Spec requires a minimum value of "
          "'0'"},
         false},
    };
}

// Plug-in definitions, the documents that describe a plug-in itself and not a message from it.
// They have no message id, and their initial menu items take the plug-in's own id as owner.
std::vector<DocCase> definitionCases() {
    // Leaves the start tag open, so each row can add or omit group and sort-order before closing
    // it.
    const std::string head = DECL "<plug-in plug-in-id=\"def.a\" api-version=\"2\" plug-in-version=\"1.5\" ";
    const std::string target = "<target-executable path=\"/bin/a\"/>";
    // Follows the specific error in each failing row, so a bad definition gives two lines where a
    // bad message gives one. The pointer refers to a literal and stays valid after this function
    // has returned.
    const char* closing = "Invalid format for plug-in.  No plug-in elements found";
    // The first row shows the defaults: autorun '1', sorted menu items, an empty label and no
    // items. For autorun 2 is accepted and 3 exceeds the maximum. A root written as Plug-In is not
    // passed over silently like Hello among the messages; it is reported with an empty element
    // name, followed by the closing line.
    return {
        {"minimal definition",
         head + "group=\"g\" sort-order=\"3\">" + target + "</plug-in>",
         "plugin pid='def.a' api='2' ver='1.5' target('/bin/a' autorun='1') label=[] sort=1 group='g' order='3' "
         "items=[]",
         {},
         true},
        {"full definition",
         head +
             "group=\"g\" sort-order=\"3\" sortmenuitems=\"False\"><target-executable path=\"/bin/a\" autorun=\"0\"/>"
             "<label><text lang=\"en\">Alpha</text><text lang=\"de\">Alfa</text></label><initial-menu-items>"
             "<menu-item id=\"one\">" LABEL("One") "</menu-item><menu-item id=\"two\">" LABEL(
                 "Two") "<children><menu-item id=\"two.a\">" LABEL("Two A") "</menu-item></children></menu-item>"
                                                                            "</initial-menu-items></plug-in>",
         "plugin pid='def.a' api='2' ver='1.5' target('/bin/a' autorun='0') label=['en':'Alpha','de':'Alfa'] sort=0 "
         "group='g' order='3' items=[item(owner='def.a' id='one' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'One']),"
         "item(owner='def.a' id='two' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'Two'] children=[item(owner='def.a' "
         "id='two.a' desc=~ en=1 ch=0 ca=0 grp='' label=['en-us':'Two A'])])]",
         {},
         true},
        {"autorun 2",
         head + "group=\"g\" sort-order=\"3\"><target-executable path=\"/a\" autorun=\"2\"/></plug-in>",
         "plugin pid='def.a' api='2' ver='1.5' target('/a' autorun='2') label=[] sort=1 group='g' order='3' items=[]",
         {},
         true},
        {"autorun 3",
         head + "group=\"g\" sort-order=\"3\"><target-executable path=\"/a\" autorun=\"3\"/></plug-in>",
         "null",
         {"Invalid attribute value '3' for 'autorun' on Element: 'target-executable'.  Spec requires a maximum value "
          "of '2'",
          closing},
         false},
        {"no group",
         head + "sort-order=\"3\">" + target + "</plug-in>",
         "null",
         {"Missing attribute 'group' on Element: 'plug-in'", closing},
         false},
        {"no target-executable",
         head + "group=\"g\" sort-order=\"3\"/>",
         "null",
         {"Invalid format for plug-in.  No target-executable element found.", closing},
         false},
        {"api-version not a number",
         DECL "<plug-in plug-in-id=\"x\" api-version=\"two\" plug-in-version=\"1\" group=\"g\" sort-order=\"1\">" +
             target + "</plug-in>",
         "null",
         {"Invalid attribute value 'two' for 'api-version' on Element: 'plug-in'.  Spec requires a positive integer",
          closing},
         false},
        {"root in another case",
         DECL "<Plug-In plug-in-id=\"x\"/>",
         "null",
         {"Missing attribute 'plug-in-id' on Element: ''", closing},
         false},
        {"invalid initial item",
         head + "group=\"g\" sort-order=\"3\">" + target +
             "<initial-menu-items><menu-item id=\"x\"/></initial-menu-items></plug-in>",
         "null",
         {"Missing Element 'label' on Element: 'menu-item'", closing},
         false},
    };
}

// Parses each document from raw bytes and compares object, flag, leftover input and error lines
// with the row. An ASSERT that fails ends this function and with it the remaining rows of the
// group, whereas a failed EXPECT lets the loop go on.
void runCases(const std::vector<DocCase>& cases) {
    for (const DocCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row, so that bytes left by one document cannot become the start of the
        // next.
        NParser::Pending pending;
        QStringList pieces;
        QStringList errors;
        // Preset to the opposite of the expected value; the check below can pass only if the
        // parser really writes the flag.
        bool ok = !c.ok;
        // The bytes go in as they stand in the source, so the rows with umlauts and symbols test
        // the decoding of UTF-8 as well.
        QList<xmlObject*> objects =
            NParser::parseBytes(pending, QByteArray::fromStdString(c.bytes), pieces, errors, &ok);
        // A document that cannot be loaded still gives one entry, which is then null. The size
        // must be checked before front(), which may not be called on an empty list.
        ASSERT_EQ(objects.size(), 1);
        // The parser returns plain pointers that the caller has to delete; holding the object here
        // frees it even if an ASSERT below leaves the function.
        std::unique_ptr<xmlObject> object(objects.front());
        // A complete document must be used up, with nothing kept back for a later call.
        EXPECT_TRUE(pending.isEmpty());
        // A null object is described as "null", so failing rows need no branch of their own.
        EXPECT_EQ(describe(object.get()).toStdString(), c.expected);
        EXPECT_EQ(ok, c.ok);
        // Has to stop here on a difference, because the loop below reads errors.at(i) for each
        // expected line. The joined errors are printed to show what was reported instead.
        ASSERT_EQ(errors.size(), static_cast<qsizetype>(c.lines.size())) << errors.join("\n").toStdString();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const QString line = QString::fromUtf8(c.lines[i]);
            // A pattern serves where the line contains a column and a message of the XML reader;
            // the other lines must match to the last character. mid(3) drops the "re:" mark.
            if (line.startsWith("re:"))
                EXPECT_TRUE(QRegularExpression(line.mid(3)).match(errors.at(i)).hasMatch())
                    << errors.at(i).toStdString();
            else
                EXPECT_EQ(errors.at(i).toStdString(), line.toStdString());
        }
    }
}

// The cases are built inside the test, so nothing is constructed before the test runs.
TEST(ApiDocuments, AttributeOnlyMessages) { runCases(attributeOnlyCases()); }
TEST(ApiDocuments, MenuMessages) { runCases(menuCases()); }
TEST(ApiDocuments, LabelsDialogsAndIcons) { runCases(labelCases()); }
TEST(ApiDocuments, PluginAndUpdateLists) { runCases(listCases()); }
// fPlugins is emptied at the end so that no entry lasts into another test. A failed ASSERT in
// runCases returns from that function only, so the clearing takes place in this case too.
TEST(ApiDocuments, PluginDefinitions) {
    runCases(definitionCases());
    fPlugins.clear();
}

TEST(ApiDocuments, EveryRootTagOfTheTableIsDispatched) {
    // Each root of the dispatch table reaches its own loader: the missing
    // first attribute (or element) is reported on that very root.
    const std::vector<std::pair<const char*, const char*>> roots = {
        {"plug-in", "Missing attribute 'plug-in-id' on Element: 'plug-in'"},
        {"alert", "Missing Element 'message' on Element: 'alert'"},
        {"message-box", "Missing Element 'title' on Element: 'message-box'"},
        {"button-pressed", nullptr},
        {"response", nullptr},
        {"remove", nullptr},
        {"clearall", nullptr},
        {"add", nullptr},
        {"insert", nullptr},
        {"modify", nullptr},
        {"getmenus", nullptr},
        {"menu", nullptr},
        {"hello", nullptr},
        {"language", nullptr},
        {"exit", nullptr},
        {"action", nullptr},
        {"setstatusicon", nullptr},
        {"setstatusiconanimate", nullptr},
        {"getstatusicon", nullptr},
        {"resetmenu", nullptr},
        {"settooltip", "Missing attribute 'message-id' on Element: 'settooltip'"},
        {"getpluginslist", nullptr},
        {"pluginslist", nullptr},
        {"set-update-list", nullptr},
        {"update-firmware", nullptr},
        {"update-firmware-started", "Missing attribute 'message-id' on Element: 'update-firmware-started'"},
        {"update-firmware-failed", "Missing attribute 'message-id' on Element: 'update-firmware-failed'"},
        {"set-manager-plugin", "Missing attribute 'message-id' on Element: 'set-manager-plugin'"},
    };
    // An empty element is enough: <hello/> must lead to "Missing attribute 'plug-in-id' on
    // Element: 'hello'". A root that went to the wrong loader would name another element, and one
    // that was not found would leave the error list empty.
    for (const auto& [root, firstLine] : roots) {
        SCOPED_TRACE(root);
        QStringList errors;
        // Preset to true, so the failing load has to clear it.
        bool ok = true;
        // The first argument is the name that loading errors quote; it is left empty because these
        // documents are well-formed.
        std::unique_ptr<xmlObject> object(
            NParser::parseXML(QString(), QString(DECL "<%1/>").arg(QLatin1String(root)), errors, &ok));
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(ok);
        // Checked first because first() may not be called on an empty list.
        ASSERT_FALSE(errors.isEmpty());
        const QString expected = firstLine ? QString::fromLatin1(firstLine) : missing("plug-in-id", root);
        // Just the first line is compared, as a plug-in definition adds its closing line after it.
        EXPECT_EQ(errors.first().toStdString(), expected.toStdString());
    }
    // Ties the list above to the table: it has 28 roots as well, so a root added to the table
    // fails here until a row and this number follow.
    EXPECT_EQ(NParser::fLookupMap.size(), 28);
}

// Covers the overload that takes a document already parsed. It leaves the flag as it was for a
// root it does not know, whereas parseBytes clears it, as the "unknown root" row shows. A caller
// of this overload therefore has to set the flag beforehand.
TEST(ApiDocuments, UnknownRootLeavesTheFlagAlone) {
    // Both presets are needed: with one alone, a parser that always wrote that value would pass.
    for (bool preset : {true, false}) {
        QDomDocument document;
        // The document is read by Qt directly, so no loading step of the parser can touch the flag
        // or the error list.
        ASSERT_TRUE(document.setContent(QStringLiteral("<farewell plug-in-id=\"p\"/>")));
        QStringList errors;
        bool ok = preset;
        // No object and no error line: a caller recognises an unknown root by the null result
        // alone.
        EXPECT_EQ(NParser::parseXML(document, errors, &ok), nullptr);
        EXPECT_EQ(ok, preset);
        EXPECT_TRUE(errors.isEmpty());
    }
}

// The depth limit is 256 elements, and nested menus are an easy way to reach it. One document
// stays well below and must load in full; the other goes far beyond and must be turned down with
// an ordinary error line.
TEST(ApiDocuments, DocumentsNestedTooDeepAreRefused) {
    // Each level adds two elements, children and menu-item. With modify and item around them and
    // the label with its text in the innermost item, 40 levels are 2 + 80 + 2 = 84 elements deep,
    // while 5000 levels exceed 10000.
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            // Each level has its own id and a label, because a menu item without either would fail
            // for that reason and not for its depth.
            open += "<children><menu-item id=\"n" + std::to_string(i) + "\">" LABEL("n");
            // The end tags are put in front of those collected so far, which closes the innermost
            // level first.
            close = "</menu-item></children>" + close;
        }
        return std::string(DECL "<modify plug-in-id=\"p\" message-id=\"m\"><item id=\"top\">" LABEL("t")) + open +
               close + "</item></modify>";
    };
    {
        QStringList errors;
        // Starts as false, so the ASSERT below needs the parser to report success.
        bool ok = false;
        std::unique_ptr<xmlObject> object(
            NParser::parseXML(QString(), QString::fromStdString(nested(40)), errors, &ok));
        ASSERT_TRUE(ok);
        // A borrowed pointer: the object stays with the unique_ptr, and the cast gives null if
        // another message type was created.
        auto* m = dynamic_cast<modify*>(object.get());
        ASSERT_NE(m, nullptr);
        int depth = 0;
        // Follows the first child until an item has none. The top item is not counted, so the
        // number of steps equals the 40 levels asked for, and a level lost on the way would make
        // it smaller.
        for (QSharedPointer<menuitem> item = m->item; !item->children.isEmpty(); item = item->children.first()) ++depth;
        EXPECT_EQ(depth, 40);
    }
    {
        QStringList errors;
        bool ok = true;
        // The name "deep" is passed to see it quoted in the error line.
        std::unique_ptr<xmlObject> object(
            NParser::parseXML(QString("deep"), QString::fromStdString(nested(5000)), errors, &ok));
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(ok);
        // Exactly one line: the document is refused while loading, so no message loader adds an
        // error of its own.
        ASSERT_EQ(errors.size(), 1);
        // The column is left open because it depends on where in the single long line the limit is
        // passed; name, line number and wording are fixed.
        EXPECT_TRUE(QRegularExpression(
                        "^Error Loading plug-in file 'deep' \\(1,\\d+\\): elements nested deeper than 256 levels$")
                        .match(errors.first())
                        .hasMatch())
            << errors.first().toStdString();
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "Exception.h"
#include "TButton.h"
#include "TEdit.h"
#include "TestNetwork.h"
#include "TForm.h"
#include "TMemo.h"

#include <QTest>

using namespace Qt::StringLiterals;

// A small form for layouts written by the test: one button field, one edit field, two handlers.
class TTestForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TEdit* Edit1 MEMBER Edit1)

public:
    explicit TTestForm()
        : TForm(nullptr)
    {
    }

    // The MEMBER properties above let these fields be set by name through the meta-object. The
    // layout must hold a component of the same name and class for each, or readLayout throws.
    TButton* Button1 = nullptr;
    TEdit* Edit1 = nullptr;
    // What the handlers were called with, in order; it stays empty when a layout is refused.
    QStringList calls;

    // Q_INVOKABLE puts the handler in the meta-object, where the name in the layout's "events" can
    // be looked up.
    Q_INVOKABLE void Button1Click(QObject* Sender) { calls.append(u"click "_s + Sender->objectName()); }
    Q_INVOKABLE void FormCreate(QObject* Sender) { calls.append(u"create "_s + Sender->objectName()); }
};

namespace {

// The children are created in the order Edit1, Memo9, Button1, with TabOrder 2, 1, 0. Memo9 has no
// field in the form on purpose, so a component without one is accepted. The broken rows match
// pieces of this text, spaces included, so a change here may need the same change there.
const char* const goodLayout = R"({
  "class": "TTestForm", "name": "TestForm",
  "properties": { "Left": 10, "Top": 20, "Width": 308, "Height": 227, "Caption": "Test" },
  "events": { "OnCreate": "FormCreate" },
  "children": [
    { "class": "TEdit", "name": "Edit1", "properties": { "Left": 1, "Top": 2, "Width": 50, "Height": 21, "TabOrder": 2, "Text": "hi" } },
    { "class": "TMemo", "name": "Memo9", "properties": { "TabOrder": 1, "Lines": ["a", "b"] } },
    { "class": "TButton", "name": "Button1", "properties": { "Caption": "Go", "TabOrder": 0 },
      "events": { "OnClick": "Button1Click" } }
  ]
})";

// goodLayout with one piece of text replaced.
QByteArray goodLayoutWith(const char* from, const char* to)
{
    // QByteArray::replace changes every occurrence, so the piece must be long enough to occur
    // once. The assertion catches a piece that no longer occurs, which would leave the layout
    // good.
    QByteArray layout(goodLayout);
    Q_ASSERT(layout.contains(from));
    return layout.replace(from, to);
}

// The next control that Tab moves to; the focus chain also holds the controls' inner widgets.
QWidget* nextTabStop(QWidget* from)
{
    // Only siblings that take Tab focus count, which passes over inner widgets, as their parent is
    // a control. The chain is a ring, so the walk ends at the start if there is no other stop.
    QWidget* next = from->nextInFocusChain();
    while (next != from && !(next->focusPolicy() & Qt::TabFocus && next->parentWidget() == from->parentWidget()))
        next = next->nextInFocusChain();
    return next;
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void buildsWindowFromLayout();
    void brokenLayoutFailsLoudly_data();
    void brokenLayoutFailsLoudly();
};

void LayoutTest::buildsWindowFromLayout()
{
    TTestForm form;
    form.readLayout(goodLayout, u"TTESTFORM"_s);

    QCOMPARE(form.objectName(), u"TestForm"_s);
    QCOMPARE(form.windowTitle(), u"Test"_s);
    QCOMPARE(form.pos(), QPoint(10, 20));
    // The stored 308 by 227 includes a window frame of 8 by 27, which leaves 300 by 200.
    QCOMPARE(form.size(), QSize(300, 200));
    QVERIFY(form.Edit1);
    QCOMPARE(form.Edit1->GetText(), "hi");
    QCOMPARE(form.Edit1->geometry(), QRect(1, 2, 50, 21));
    auto* memo = form.findChild<TMemo*>(u"Memo9"_s);
    QVERIFY(memo);
    QCOMPARE(memo->Lines->GetText(), "a\nb");
    QCOMPARE(form.Button1->text(), u"Go"_s);
    // OnCreate ran exactly once, with the form itself as the sender.
    QCOMPARE(form.calls, QStringList{u"create TestForm"_s});

    // Tab order follows TabOrder: the reverse of the order of creation, so that neither that order
    // nor any rotation of it (which is what Qt's default focus chain would give) passes.
    QCOMPARE(nextTabStop(form.Button1), memo);
    QCOMPARE(nextTabStop(memo), form.Edit1);
    // From the last control, Tab goes round to the first.
    QCOMPARE(nextTabStop(form.Edit1), form.Button1);

    // click() calls the handler before it returns, so no turn of the event loop is needed.
    form.Button1->click();
    QCOMPARE(form.calls.last(), u"click Button1"_s);
}

void LayoutTest::brokenLayoutFailsLoudly_data()
{
    QTest::addColumn<QByteArray>("layout");
    // A part of the expected message, enough to show that the failure names its cause.
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << "{ \"class\": "_ba << u"layout TTESTFORM: "_s;
    QTest::newRow("not an object") << "[1]"_ba << u"not an object"_s;
    QTest::newRow("another class") << goodLayoutWith("\"TTestForm\"", "\"TForm1\"") << u"'TForm1'"_s;
    QTest::newRow("unknown class") << goodLayoutWith("\"TEdit\"", "\"TEditt\"")
                                   << u"layout TTESTFORM: unknown class 'TEditt' for 'Edit1'"_s;
    QTest::newRow("unknown property") << goodLayoutWith("\"Text\"", "\"Txet\"") << u"no property 'Txet'"_s;
    // The piece includes "Caption" because only Button1's properties begin with it; "properties"
    // alone would match all four objects.
    QTest::newRow("unknown key") << goodLayoutWith("\"properties\": { \"Caption\"", "\"propertys\": { \"Caption\"")
                                 << u"unknown key 'propertys'"_s;
    QTest::newRow("value of the wrong type")
        << goodLayoutWith("\"Lines\": [\"a\", \"b\"]", "\"Lines\": {}") << u"'Lines' of 'Memo9'"_s;
    // The comma keeps the form's own "Left": 10 from matching, so only Edit1 changes. The string
    // "1" is not converted to a number.
    QTest::newRow("position not an integer")
        << goodLayoutWith("\"Left\": 1,", "\"Left\": \"1\",") << u"'Left' of 'Edit1' is not an integer"_s;
    QTest::newRow("fractional position") << goodLayoutWith("\"Left\": 1,", "\"Left\": 1.5,")
                                         << u"'Left' of 'Edit1' is not an integer"_s;
    // Edit2 is a valid component; what fails is that the field Edit1 is left without one.
    QTest::newRow("missing field component")
        << goodLayoutWith("\"name\": \"Edit1\"", "\"name\": \"Edit2\"") << u"no component for the field 'Edit1'"_s;
    // The Caption goes along with the class, so the row does not depend on whether an edit has
    // that property.
    QTest::newRow("field of another class")
        << goodLayoutWith("\"TButton\", \"name\": \"Button1\", \"properties\": { \"Caption\": \"Go\",",
                          "\"TEdit\", \"name\": \"Button1\", \"properties\": {")
        << u"the field 'Button1' is of class 'TButton', the component is a 'TEdit'"_s;
    QTest::newRow("name used twice") << goodLayoutWith("\"Memo9\"", "\"Edit1\"") << u"'Edit1' is used twice"_s;
    // The form's own name shares one set with those of its children.
    QTest::newRow("child named as the form")
        << goodLayoutWith("\"Memo9\"", "\"TestForm\"") << u"'TestForm' is used twice"_s;
    QTest::newRow("no such handler") << goodLayoutWith("\"Button1Click\"", "\"Button1Klick\"")
                                     << u"no handler Button1Klick(QObject*) for Button1.OnClick"_s;
    // QObject has a signal destroyed(QObject*), whose parameters are just those of a handler, so a
    // lookup by name and parameters alone would accept it.
    QTest::newRow("a signal is not a handler") << goodLayoutWith("\"Button1Click\"", "\"destroyed\"")
                                               << u"no handler destroyed(QObject*) for Button1.OnClick"_s;
    QTest::newRow("no such event") << goodLayoutWith("\"OnClick\"", "\"OnHover\"")
                                   << u"'Button1' has no event 'OnHover'"_s;
    QTest::newRow("unknown colour") << goodLayoutWith("\"Caption\": \"Test\"", "\"Color\": \"clPuce\"")
                                    << u"unknown colour 'clPuce'"_s;
}

void LayoutTest::brokenLayoutFailsLoudly()
{
    QFETCH(QByteArray, layout);
    QFETCH(QString, message);
    TTestForm form;
    try {
        form.readLayout(layout, u"TTESTFORM"_s);
        // Reached only if readLayout did not throw; QFAIL then ends the row here.
        QFAIL("the layout was accepted");
    } catch (const Exception& exception) {
        QVERIFY2(exception.Message().contains(message), qPrintable(exception.Message()));
    }
    // Even an error in the last child, such as Button1's handler, must be found before OnCreate
    // runs: a refused layout calls no handler.
    QVERIFY(form.calls.isEmpty());
}

TEST_NETWORK_ONLY

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"

/*
 * Exercises the typed settings (boolean, integer, string and binary) both on their own and
 * attached to a store. It covers their conversions between the As* getters and setters, and when
 * attaching to a container loads the stored value or the default. It also checks that writes reach
 * the store only when the value changes, while binary writes on every assignment, and that
 * connectors and containers drop their links when either side is destroyed. CountingStore wraps
 * the XML store without a file name, so writes stay in memory and can be counted. ErrorOf turns a
 * thrown exception into its message so the tests can compare exact texts.
 */
#include "core/nw_setting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/nw_settings_xml.h"
#include "core/nw_utils.h"

namespace lumen {
namespace {

// An XML store without a file that counts the writes reaching it.
class CountingStore : public TNWSettingsXML {
public:
    // Incremented by each of the four write overrides before delegating, so a test can reset it to
    // zero and count only the writes its own setters cause.
    int writes = 0;
    void WriteBoolean(const std::string& k, const std::string& n, bool v) override {
        ++writes;
        TNWSettingsXML::WriteBoolean(k, n, v);
    }
    void WriteInteger(const std::string& k, const std::string& n, std::int32_t v) override {
        ++writes;
        TNWSettingsXML::WriteInteger(k, n, v);
    }
    void WriteString(const std::string& k, const std::string& n, const std::string& v) override {
        ++writes;
        TNWSettingsXML::WriteString(k, n, v);
    }
    void WriteBinary(const std::string& k, const std::string& n, TStream& s) override {
        ++writes;
        TNWSettingsXML::WriteBinary(k, n, s);
    }
};

// Runs f and returns what() of any std::exception it throws, or "(no error)" when it returns
// normally; exceptions of other types propagate.
template <typename F> std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- conversions

TEST(TypedSettingTest, BooleanConversions) {
    TNWSettingBoolean b;
    // A default-constructed boolean holds false until something assigns it.
    EXPECT_EQ(b.AsString(), "False");
    b.SetAsBoolean(true);
    EXPECT_EQ(b.AsString(), "True");
    EXPECT_EQ(b.AsInteger(), 1);
    EXPECT_EQ(b.AsFloat(), 1.0);
    EXPECT_EQ(b.AsDateTime(), 1.0);
    // Currency carries four implied decimals, so true, which is 1, becomes the raw value 10000.
    EXPECT_EQ(b.AsCurrency().value, 10000);

    struct Case {
        const char* text;
        bool expected;
    };
    // Only word forms such as yes, t and true, in any case, read as true from text; numeric text
    // such as "1" or "-1" reads false.
    for (const Case& c : {Case{"yes", true}, Case{"Yes", true}, Case{"t", true}, Case{"True", true},
                          Case{"1", false}, Case{"", false}, Case{"no", false}, Case{"-1", false}}) {
        SCOPED_TRACE(c.text);
        // Starting from the opposite value proves that each SetAsString really assigned rather
        // than leaving the old value.
        b.SetAsBoolean(!c.expected);
        b.SetAsString(c.text);
        EXPECT_EQ(b.AsBoolean(), c.expected);
    }
    // Numeric setters map any nonzero value to true, even a currency of raw 1, which is 0.0001.
    b.SetAsInteger(-5);
    EXPECT_TRUE(b.AsBoolean());
    b.SetAsFloat(0.0);
    EXPECT_FALSE(b.AsBoolean());
    b.SetAsDateTime(0.25);
    EXPECT_TRUE(b.AsBoolean());
    b.SetAsCurrency(Currency{0});
    EXPECT_FALSE(b.AsBoolean());
    b.SetAsCurrency(Currency{1});
    EXPECT_TRUE(b.AsBoolean());
}

TEST(TypedSettingTest, IntegerRoundsHalvesToEven) {
    TNWSettingInteger n;
    struct Case {
        double in;
        std::int32_t out;
    };
    // Halves go to the even neighbour (2.5 gives 2, 3.5 gives 4); 4294967297 is 2^32 + 1, and
    // keeping its low 32 bits gives 1.
    for (const Case& c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{-3.5, -4}, Case{2.4999, 2},
                          Case{0.5, 0}, Case{4294967297.0, 1}}) {
        SCOPED_TRACE(c.in);
        n.SetAsFloat(c.in);
        EXPECT_EQ(n.AsInteger(), c.out);
        // Resetting to 99 between the two setters makes the DateTime path prove its own result
        // instead of inheriting the float one.
        n.SetAsInteger(99);
        n.SetAsDateTime(c.in);
        EXPECT_EQ(n.AsInteger(), c.out);
    }
    struct CurCase {
        std::int64_t in;
        std::int32_t out;
    };
    // Currency is first divided by 10000: 25000 is 2.5 and gives 2, 35000 is 3.5 and gives 4,
    // while 25001 lies just above the half and gives 3.
    for (const CurCase& c : {CurCase{25000, 2}, CurCase{35000, 4}, CurCase{-25000, -2}, CurCase{-35000, -4},
                             CurCase{25001, 3}, CurCase{14999, 1}, CurCase{-15001, -2}}) {
        n.SetAsCurrency(Currency{c.in});
        EXPECT_EQ(n.AsInteger(), c.out) << c.in;
    }
    // Values that cannot fit a 32-bit integer, and NaN, raise EConvertError instead of wrapping.
    EXPECT_THROW(n.SetAsFloat(1e300), EConvertError);
    EXPECT_THROW(n.SetAsFloat(std::nan("")), EConvertError);

    n.SetAsInteger(-12);
    EXPECT_EQ(n.AsString(), "-12");
    EXPECT_EQ(n.AsFloat(), -12.0);
    EXPECT_EQ(n.AsDateTime(), -12.0);
    // In currency, -12 becomes -12 × 10000.
    EXPECT_EQ(n.AsCurrency().value, -120000);
    EXPECT_TRUE(n.AsBoolean());
    n.SetAsBoolean(true);
    EXPECT_EQ(n.AsInteger(), 1);
    n.SetAsBoolean(false);
    EXPECT_EQ(n.AsInteger(), 0);
    EXPECT_FALSE(n.AsBoolean());
    n.SetAsString("+42");
    EXPECT_EQ(n.AsInteger(), 42);
    // Each refused text leaves the previous value 42 in place; "2147483648" is one past the 32-bit
    // maximum, and hex or decimal forms are not accepted.
    for (const char* bad : {"12abc", "1.5", "", "2147483648", "0x10"}) {
        EXPECT_EQ(ErrorOf([&] { n.SetAsString(bad); }),
                  std::string("'") + bad + "' is not a valid integer value");
        EXPECT_EQ(n.AsInteger(), 42);
    }
}

TEST(TypedSettingTest, StringConversions) {
    TNWSettingString s;
    struct BoolCase {
        const char* text;
        bool expected;
    };
    // As "yellow" shows, text that merely begins like a true word reads true, while numeric text
    // and "False" read false.
    for (const BoolCase& c : {BoolCase{"Yes", true}, BoolCase{"yellow", true}, BoolCase{"true", true},
                              BoolCase{"1abc", false}, BoolCase{"", false}, BoolCase{"False", false}}) {
        s.SetAsString(c.text);
        EXPECT_EQ(s.AsBoolean(), c.expected) << c.text;
    }
    s.SetAsBoolean(true);
    EXPECT_EQ(s.AsString(), "True");
    s.SetAsBoolean(false);
    EXPECT_EQ(s.AsString(), "False");

    s.SetAsInteger(-7);
    EXPECT_EQ(s.AsString(), "-7");
    EXPECT_EQ(s.AsInteger(), -7);
    s.SetAsString("Yes please");
    // A failed conversion raises with the offending text quoted and leaves the stored string
    // untouched; currency reports the floating-point message.
    EXPECT_EQ(ErrorOf([&] { s.AsInteger(); }), "'Yes please' is not a valid integer value");
    EXPECT_EQ(ErrorOf([&] { s.AsFloat(); }), "'Yes please' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([&] { s.AsCurrency(); }), "'Yes please' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([&] { s.AsDateTime(); }), "'Yes please' is not a valid date and time");
    EXPECT_EQ(s.AsString(), "Yes please");

    struct FloatCase {
        double v;
        const char* text;
    };
    // Floats print with at most 15 significant digits and an E exponent with neither a plus sign
    // nor zero padding.
    for (const FloatCase& c : {FloatCase{0.1, "0.1"}, FloatCase{2.5, "2.5"}, FloatCase{1e20, "1E20"},
                               FloatCase{-1.5e-7, "-1.5E-7"}, FloatCase{1.0 / 3.0, "0.333333333333333"}}) {
        s.SetAsFloat(c.v);
        EXPECT_EQ(s.AsString(), c.text);
    }
    s.SetAsString("2.5");
    EXPECT_EQ(s.AsFloat(), 2.5);

    s.SetAsCurrency(Currency{125000});
    EXPECT_EQ(s.AsString(), "12.5");
    s.SetAsCurrency(Currency{-1});
    EXPECT_EQ(s.AsString(), "-0.0001");
    s.SetAsString("12.34565");
    EXPECT_EQ(s.AsCurrency().value, 123456); // half to even at the fifth decimal
    s.SetAsString("3");
    EXPECT_EQ(s.AsCurrency().value, 30000);

    // A DateTime is a day count: the date supplies the whole days and the time the fraction.
    const DateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0);
    s.SetAsDateTime(when);
    EXPECT_EQ(s.AsString(), "2024-02-29 13:45:10");
    EXPECT_NEAR(s.AsDateTime(), when, 1e-9);
    s.SetAsString("2024-02-30");
    EXPECT_THROW(s.AsDateTime(), EConvertError);
    s.SetAsString("1899-12-29 06:00:00");
    // Before day zero, the integer part -1 picks the date and the fraction .25 still adds six
    // hours forward, so -1.25 is 06:00 on the earlier day.
    EXPECT_NEAR(s.AsDateTime(), -1.25, 1e-9);
    s.SetAsDateTime(-1.25);
    EXPECT_EQ(s.AsString(), "1899-12-29 06:00:00");
}

TEST(TypedSettingTest, BinaryHasOnlyAsStream) {
    TNWSettingBinary b;
    // Every As* getter and setter except the stream pair raises this same text.
    const std::string msg = "The only valid As* property for TNWSettingBinary is AsStream!";
    EXPECT_EQ(ErrorOf([&] { b.AsBoolean(); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.SetAsBoolean(true); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.AsCurrency(); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.SetAsCurrency({}); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.AsDateTime(); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.SetAsDateTime(0); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.AsFloat(); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.SetAsFloat(0); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.AsInteger(); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.SetAsInteger(0); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.AsString(); }), msg);
    EXPECT_EQ(ErrorOf([&] { b.SetAsString(""); }), msg);
    EXPECT_EQ(b.SettingType(), TNWSettingType::nwstBinary);
}

// ---- loading and saving

TEST(TypedSettingTest, DefaultAppliesOnlyThroughAStore) {
    // The third argument is the default; it takes effect only once a container is attached.
    TNWSettingBoolean b("Settings", "Flag", true);
    EXPECT_FALSE(b.AsBoolean());
    EXPECT_FALSE(b.IsLoaded());
    CountingStore store;
    // Attaching outside a loading phase loads at once, and with nothing stored the default true is
    // applied; the setting also registers itself in the store's list.
    b.SetContainer(&store);
    EXPECT_TRUE(b.IsLoaded());
    EXPECT_TRUE(b.AsBoolean());
    EXPECT_TRUE(b.HasParent());
    EXPECT_EQ(b.GetParentComponent(), &store);
    ASSERT_EQ(store.Settings().size(), 1u);
}

TEST(TypedSettingTest, WithAutoLoadOffTheOwnGetterLoadsLazily) {
    CountingStore store;
    store.WriteInteger("State", "Counter", 41);
    // With AutoLoad off, settings attached between BeginLoading and Loaded stay unloaded.
    store.SetAutoLoad(false);
    store.BeginLoading();
    TNWSettingInteger n("State", "Counter", 0);
    n.SetContainer(&store);
    store.Loaded();
    EXPECT_FALSE(n.IsLoaded());
    EXPECT_EQ(n.AsString(), "0"); // another getter converts what is in memory
    EXPECT_FALSE(n.IsLoaded());
    // Only AsInteger, the getter of the setting's own type, triggers the deferred load from the
    // store.
    EXPECT_EQ(n.AsInteger(), 41);
    EXPECT_TRUE(n.IsLoaded());

    // Outside the set-up an attach always loads.
    TNWSettingInteger m("State", "Counter", 0);
    m.SetContainer(&store);
    EXPECT_TRUE(m.IsLoaded());
}

TEST(TypedSettingTest, KeyValueAndDefaultChangesLoadAgain) {
    CountingStore store;
    store.WriteString("A", "X", "from A");
    store.WriteString("B", "X", "from B");
    store.WriteString("B", "Y", "B/Y");
    TNWSettingString s("A", "X", "def");
    s.SetContainer(&store);
    EXPECT_EQ(s.AsString(), "from A");
    // Changing the key or the value name reads again from the store; a name with no stored element
    // falls back to the default.
    s.SetKey("B");
    EXPECT_EQ(s.AsString(), "from B");
    s.SetValue("Y");
    EXPECT_EQ(s.AsString(), "B/Y");
    s.SetValue("Z");
    EXPECT_EQ(s.AsString(), "def");
    // A new default takes effect at once when nothing is stored under the current key and name.
    s.SetDefaultValue("other");
    EXPECT_EQ(s.AsString(), "other");
    s.SetKey("b"); // keys compare case-sensitively: another element
    EXPECT_EQ(s.AsString(), "other");
}

TEST(TypedSettingTest, WritesOnlyOnChange) {
    CountingStore store;
    TNWSettingString s("K", "S", "abc");
    TNWSettingInteger n("K", "N", 5);
    TNWSettingBoolean b("K", "B", true);
    TNWSettingBinary bin("K", "Bin");
    for (TNWSetting* x : std::initializer_list<TNWSetting*>{&s, &n, &b, &bin})
        x->SetContainer(&store);
    // Attaching may write, so the counter is reset to cover only the setters below.
    store.writes = 0;

    // Each assignment below equals the current value as seen through its type's conversion ("5" is
    // 5, "yes" is true), so none of them writes.
    s.SetAsString("abc");
    n.SetAsInteger(5);
    n.SetAsString("5");
    b.SetAsBoolean(true);
    b.SetAsString("yes");
    EXPECT_EQ(store.writes, 0);
    s.SetAsString("ABC");
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.ReadString("K", "S", ""), "ABC");
    // 6.2 rounds to 6, which differs from 5, so exactly one write follows.
    n.SetAsFloat(6.2);
    EXPECT_EQ(store.writes, 2);
    EXPECT_EQ(store.ReadInteger("K", "N", 0), 6);
    b.SetAsInteger(0);
    EXPECT_EQ(store.writes, 3);
    // The boolean setting stores its new false as the text "0" in the XML store.
    EXPECT_EQ(store.ReadString("K", "B", ""), "0");
    TMemoryStream same;
    bin.SetAsStream(&same);
    bin.SetAsStream(&same);
    EXPECT_EQ(store.writes, 5); // binary: every assignment
}

TEST(TypedSettingTest, AsStreamCopiesWithoutDisturbingTheSource) {
    CountingStore store;
    TNWSettingBinary bin("State", "Blob");
    bin.SetContainer(&store);
    TMemoryStream src(std::string("0123456789"));
    // The copy always starts from the beginning of the source, and the source position of 5 is
    // restored afterwards.
    src.SetPosition(5);
    bin.SetAsStream(&src);
    EXPECT_EQ(src.Position(), 5);
    EXPECT_EQ(bin.AsStream().AsString(), "0123456789");
    EXPECT_EQ(bin.AsStream().Position(), 0);
    // The XML store keeps binary data as hex text with two digits per byte, so ten bytes give
    // twenty characters.
    EXPECT_EQ(store.ReadString("State", "Blob", ""), "30313233343536373839");

    bin.AsStream().SetPosition(7);
    // The stream's position was moved to 7 first, yet the full ten bytes remain after the
    // self-assignment.
    bin.SetAsStream(&bin.AsStream()); // assigning its own stream keeps the data
    EXPECT_EQ(bin.AsStream().AsString(), "0123456789");

    // Assigning nullptr empties the stream and removes the stored value, so the read falls back to
    // its default.
    bin.SetAsStream(nullptr);
    EXPECT_EQ(bin.AsStream().Size(), 0);
    EXPECT_EQ(store.ReadString("State", "Blob", "none"), "none");
}

TEST(TypedSettingTest, IncrementWithoutAContainerChangesMemoryOnly) {
    TNWSettingInteger n("State", "Counter", 0);
    // Without a container, Increment only changes memory, and 2147483647 + 1 wraps to the 32-bit
    // minimum.
    n.SetAsInteger(2147483647);
    EXPECT_EQ(n.Increment(), -2147483647 - 1);
    CountingStore store;
    // Attaching loads; nothing is stored, so the default 0 replaces the in-memory value and
    // counting restarts at 1.
    n.SetContainer(&store);
    EXPECT_EQ(n.Increment(), 1);
    EXPECT_EQ(n.Increment(), 2);
    EXPECT_EQ(store.ReadInteger("State", "Counter", 0), 2);
}

// ---- connectors

TEST(SettingConnectorTest, LifetimesKeepBothSidesConsistent) {
    auto s = std::make_unique<TNWSettingInteger>("K", "V", 0);
    TNWSettingConnector a, b;
    // Assigning the same setting to a connector again does not register it twice, so the list
    // holds only a and b.
    a.SetSetting(s.get());
    b.SetSetting(s.get());
    a.SetSetting(s.get());
    ASSERT_EQ(s->Connectors().size(), 2u);
    {
        TNWSettingConnector c;
        c.SetSetting(s.get());
        EXPECT_EQ(s->Connectors().size(), 3u);
    }
    // Destroying a connector removes it from its setting's list.
    EXPECT_EQ(s->Connectors().size(), 2u);
    a.SetSetting(nullptr);
    EXPECT_EQ(a.Setting(), nullptr);
    ASSERT_EQ(s->Connectors().size(), 1u);
    EXPECT_EQ(s->Connectors()[0], &b);
    // Re-attaching appends the connector at the end of the list.
    a.SetSetting(s.get());
    EXPECT_EQ(s->Connectors().back(), &a);
    // Destroying the setting clears every connector's pointer to it.
    s.reset();
    EXPECT_EQ(a.Setting(), nullptr);
    EXPECT_EQ(b.Setting(), nullptr);
}

TEST(SettingConnectorTest, AFailingCallbackDoesNotStopTheOthers) {
    CountingStore store;
    TNWSettingInteger s1("K", "One", 1), s2("K", "Two", 2);
    s1.SetContainer(&store);
    s2.SetContainer(&store);
    std::vector<std::string> calls;
    TNWSettingConnector a, b, c;
    // Connector a throws on save, b writes 20 through its setting, and c belongs to s2; a throwing
    // OnSave or OnLoad must not keep later connectors from running.
    a.OnSave = [&](TNWSettingConnector&) {
        calls.push_back("a");
        throw std::runtime_error("boom");
    };
    b.OnSave = [&](TNWSettingConnector& sender) {
        calls.push_back("b");
        sender.Setting()->SetAsInteger(20);
    };
    c.OnSave = [&](TNWSettingConnector&) { calls.push_back("c"); };
    a.OnLoad = [&](TNWSettingConnector& sender) { calls.push_back("load " + sender.Setting()->AsString()); };
    c.OnLoad = [&](TNWSettingConnector&) { throw std::runtime_error("boom"); };
    a.SetSetting(&s1);
    b.SetSetting(&s1);
    c.SetSetting(&s2);
    EXPECT_TRUE(calls.empty()); // attaching loads nothing

    // SaveConnectors runs only s1's connectors, in attach order.
    s1.SaveConnectors();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.ReadInteger("K", "One", 0), 20);
    calls.clear();
    EXPECT_THROW(store.Save(), TNWException); // no file name: the connectors run, then the write fails
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    calls.clear();
    // The store's LoadConnectors reaches the connectors of every attached setting; b has no
    // OnLoad, c's OnLoad throws and is absorbed, and a sees the 20 saved earlier.
    store.LoadConnectors();
    EXPECT_EQ(calls, (std::vector<std::string>{"load 20"}));
}

TEST(SettingConnectorTest, ContainerListsAndForgetsSettings) {
    auto store = std::make_unique<CountingStore>();
    TNWSettingBoolean a("K", "A", false);
    {
        TNWSettingBoolean b("K", "B", false);
        a.SetContainer(store.get());
        b.SetContainer(store.get());
        // Attaching a setting a second time does not duplicate it in the container's list.
        a.SetContainer(store.get());
        EXPECT_EQ(store->Settings().size(), 2u);
    }
    // A destroyed setting leaves its container's list.
    EXPECT_EQ(store->Settings().size(), 1u);
    store.reset();
    // Destroying the container detaches its settings, which keep working in memory.
    EXPECT_EQ(a.Container(), nullptr);
    a.SetAsBoolean(true); // no container: nothing to write to
    EXPECT_TRUE(a.AsBoolean());
}

} // namespace
} // namespace lumen
